#pragma once

#include <QString>

#include <openssl/types.h>

// Whether `certificate` is issued for `host`, as a browser judges it: a DNS name matches a
// DNS subject alternative name, where a "*" may stand for one whole leftmost label only,
// below at least two labels and never for the bare parent domain; an IP address matches an
// IP address entry, byte for byte. The subject's common name never counts. A host in
// Unicode (U-labels) is matched in its ASCII form (A-labels), as certificates carry it.
bool isIssuedForHost(X509 *certificate, const QString &host);
