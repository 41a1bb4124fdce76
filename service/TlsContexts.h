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
// asks for one. It stops a handshake whose chain is longer than maximumSentCertificates
// before OpenSSL reads it, keeping only the leaf (sentChain). It offers every group and signature algorithm
// OpenSSL has, so that a host with an old or odd key still shows its certificate, and asks for a stapled OCSP
// response. No session is reused, so that every inspection sees a full handshake.
std::shared_ptr<TlsContext> inspectionTlsContext();

// A host that sends more certificates than this is not trusted, and the certificates after its
// own are not even read: browsers' chains hold two to four, and OpenSSL reads (and decodes the
// key of) every certificate of the handshake before anything else can look at them.
inline constexpr int maximumSentCertificates = 10;

// The certificates the host sent in the handshake of `ssl`, leaf first (borrowed from `ssl`),
// and how many it sent. They are the same number unless the host sent more than
// maximumSentCertificates: then the inspection stopped the handshake as the certificates
// arrived and read only the leaf.
struct SentChain
{
    STACK_OF(X509) *certificates = nullptr;
    int count = 0;
};
SentChain sentChain(SSL *ssl);

// The OCSP response the host stapled to the handshake of `ssl` (DER), or nothing.
QByteArray stapledResponse(SSL *ssl);

// Whether the host asked the inspection for a client certificate during the handshake of
// `ssl`, which was made from the inspection context.
bool hostRequestedCertificate(SSL *ssl);
