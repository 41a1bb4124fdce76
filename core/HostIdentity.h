#pragma once

#include <QString>

#include <optional>

// The name under which the system knows a checked endpoint: what the check service gives as
// field 0 of its answer, what a record keeps as host_name and what reminders are named by.
//
// A host identity is a host, then ":port" unless the port is 443: a DNS name (letters of any
// script, at most 253 characters in its ASCII form), an IPv4 address or an IPv6 address (in
// brackets when a port follows). A STARTTLS check puts its protocol first, as in
// "smtp://mail.example.org:587". Its one written form is lower case, without a trailing
// dot, with an international name in the readable form where its top-level domain allows
// it: the form the check service writes.
//
// Gives the written form of the identity that the text names, or nothing when the text is
// not one (a URL with a path, a user or a query, a name no DNS can hold, a port out of range,
// controls or spaces, a text longer than any identity).
std::optional<QString> canonicalHostIdentity(const QString &text);

// Both texts name the same endpoint. Texts that are not identities are only the same as
// themselves.
bool isSameHostIdentity(const QString &left, const QString &right);
