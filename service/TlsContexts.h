#pragma once

#include <QByteArray>

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <variant>

// The two TLS roles of the service, each with one OpenSSL context that every connection of
// that role shares: building a context (its CA list, its key) costs more than a handshake.

using TlsContext = boost::asio::ssl::context;

enum class ServerTlsError {
    NoCertificate,
    NoPrivateKey,
    KeyDoesNotMatch,
};

// What the service presents to its clients: `chainPem` holds the certificate chain, leaf
// first; `keyPem` its unencrypted private key. Clients are not asked for certificates.
std::variant<std::shared_ptr<TlsContext>, ServerTlsError> serverTlsContext(
    const QByteArray &chainPem, const QByteArray &keyPem);

// What inspections connect with. An inspection only reads the certificate the host sends
// and trusts nothing over the connection, so it verifies nothing during the handshake (the
// chain is verified afterwards against the trust store), offers every protocol version down
// to TLS 1.0 with any cipher, and goes on without a certificate of its own when the host
// asks for one. It offers every group and signature algorithm OpenSSL has, so that a host with
// an old or odd key still shows its certificate, and asks for a stapled OCSP response. No
// session is reused, so that every inspection sees a full handshake.
std::shared_ptr<TlsContext> inspectionTlsContext();

// The OCSP response the host stapled to the handshake of `ssl` (DER), or nothing.
QByteArray stapledResponse(SSL *ssl);

// Whether the host asked the inspection for a client certificate during the handshake of
// `ssl`, which was made from the inspection context.
bool hostRequestedCertificate(SSL *ssl);
