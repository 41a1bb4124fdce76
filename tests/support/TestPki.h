#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <memory>

// A certificate with its private key, in PEM and as Qt objects.
struct TestIdentity
{
    QByteArray certificatePem;
    QByteArray keyPem;
    QSslCertificate certificate;
    QSslKey key;
};

enum class TestKeyType { EcP256, Rsa2048, Rsa1024, Rsa2052, EcP192 };

struct CertificateSpec
{
    QString commonName = QStringLiteral("localhost");
    QString organization;
    QStringList dnsNames { QStringLiteral("localhost") };
    QStringList ipAddresses { QStringLiteral("127.0.0.1") };
    qint64 validFromSeconds = -3600; // relative to now
    qint64 validUntilSeconds = 30 * 86400; // relative to now
    TestKeyType keyType = TestKeyType::EcP256; // of the certificate; CAs keep EC P-256 keys
    // Extensions in OpenSSL's configuration syntax, by name ("extendedKeyUsage",
    // "nameConstraints", "tlsfeature"): each replaces the one made by default; an empty
    // value leaves it out.
    QList<std::pair<QByteArray, QByteArray>> extensions;
    QByteArray serialHex; // empty: a random positive serial of 16 octets; "-1" is negative
    QByteArray digest = "SHA256";
};

// A throw-away certificate authority for tests: makes EC P-256 or RSA keys and certificates with
// any validity window and subject alternative names, so tests can stand up real TLS
// endpoints that are valid, expired, not yet valid, self-signed or for another host, and
// chains through intermediate CAs.
class TestPki
{
public:
    // A root CA, self-signed.
    explicit TestPki(const QString &caName = QStringLiteral("Kestrave Test CA"));
    TestPki(TestPki &&) noexcept;
    TestPki &operator=(TestPki &&) noexcept;
    ~TestPki();

    const TestIdentity &ca() const { return m_ca; }

    TestIdentity issue(const CertificateSpec &spec) const;
    static TestIdentity selfSigned(const CertificateSpec &spec);

    // An intermediate CA signed by this one, valid from `validFromSeconds` to
    // `validUntilSeconds` relative to now (by default a day ago to ten years ahead); what
    // it issues names it as issuer and chains up through this CA.
    TestPki intermediate(const QString &caName, qint64 validFromSeconds = defaultCaFromSeconds,
        qint64 validUntilSeconds = defaultCaUntilSeconds) const;

    // An intermediate CA made by `spec` (its common name is the CA's name; its dnsNames and
    // ipAddresses are not used).
    TestPki intermediate(const CertificateSpec &spec) const;

    // `other`'s CA certificate (its name and key) issued by this CA instead: a cross-signed
    // certificate that leads from `other` to this CA.
    TestIdentity crossSigned(const TestPki &other) const;

private:
    static constexpr qint64 defaultCaFromSeconds = -86400;
    static constexpr qint64 defaultCaUntilSeconds = 3650LL * 86400;

    struct Keys;
    explicit TestPki(std::unique_ptr<Keys> keys);
    static std::unique_ptr<Keys> makeCa(const CertificateSpec &spec, const Keys *issuer);
    static CertificateSpec caSpec(const QString &caName, qint64 validFromSeconds, qint64 validUntilSeconds);

    std::unique_ptr<Keys> m_keys;
    TestIdentity m_ca;
};
