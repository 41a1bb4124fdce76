/*
 * Builds keys and X.509 certificates with OpenSSL and hands them back as PEM and as Qt objects. A
 * TestPki owns a CA key and certificate in Keys. makeCa creates them either self-signed or signed
 * by another TestPki's Keys. issue, selfSigned, intermediate and crossSigned all go through
 * makeCertificate, which sets serial, validity, names and extensions from a CertificateSpec and
 * then signs. identityOf serializes the result to PEM and parses it back into QSslCertificate and
 * QSslKey.
 */
#include <tests/support/TestPki.h>

#include <algorithm>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// These deleters let unique_ptr release OpenSSL objects through OpenSSL's own free functions.
struct EvpKeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Deleter
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;
using Certificate = std::unique_ptr<X509, X509Deleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// EcP256 breaks out to the final return. That return also catches any value outside the enum, and
// it is the key type used when no type is passed.
EvpKey makeKey(TestKeyType type = TestKeyType::EcP256)
{
    switch (type) {
    case TestKeyType::Rsa2048:
        return EvpKey(EVP_RSA_gen(2048));
    case TestKeyType::Rsa1024:
        return EvpKey(EVP_RSA_gen(1024));
    case TestKeyType::Rsa2052:
        return EvpKey(EVP_RSA_gen(2052));
    case TestKeyType::EcP192:
        return EvpKey(EVP_EC_gen("P-192"));
    case TestKeyType::EcP256:
        break;
    }
    return EvpKey(EVP_EC_gen("P-256"));
}

void addNameEntry(X509_NAME *name, const char *field, const QString &value)
{
    // An empty value adds no entry, so a spec with no organization gives a subject holding only
    // CN.
    if (value.isEmpty())
        return;
    const QByteArray utf8 = value.toUtf8();
    // Length -1 reads up to the terminator, loc -1 appends, and set 0 starts a new RDN for each
    // field.
    X509_NAME_add_entry_by_txt(
        name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(utf8.constData()), -1, -1, 0);
}

void addExtension(X509 *cert, X509 *issuer, const QByteArray &name, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context supplies the issuer and subject certificates, which values such as "hash" and
    // "keyid:always" read their key identifiers from.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_nconf(nullptr, &context, name.constData(), value.constData());
    // Aborts the whole test run on an extension OpenSSL cannot parse, naming the pair.
    if (!extension)
        qFatal("TestPki: bad extension %s = %s", name.constData(), value.constData());
    // X509_add_ext stores a copy, which is why the local extension is freed on the next line.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

void setSerial(X509 *cert, const QByteArray &hex)
{
    BIGNUM *number = nullptr;
    if (hex.isEmpty()) {
        unsigned char serial[16];
        RAND_bytes(serial, sizeof serial);
        // Clearing the top bit keeps the DER integer positive, and setting the low bit makes the
        // first octet non-zero. The serial therefore always spans all 16 octets; a random first
        // byte of 0xfe becomes 0x7f.
        serial[0] &= 0x7f;
        serial[0] |= 0x01;
        number = BN_bin2bn(serial, sizeof serial, nullptr);
    } else {
        BN_hex2bn(&number, hex.constData());
    }
    // The BIGNUM is only a carrier: its value is written into the certificate's serial, then
    // freed.
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
}

QByteArray subjectAltNames(const CertificateSpec &spec)
{
    QStringList names;
    for (const QString &dns : spec.dnsNames)
        names << u"DNS:"_qs + dns;
    for (const QString &ip : spec.ipAddresses)
        names << u"IP:"_qs + ip;
    return names.join(u',').toLatin1();
}

template<typename Write> QByteArray toPem(Write write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    write(bio.get());
    char *data = nullptr;
    // The pointer refers to the BIO's own buffer, so the bytes are copied into the QByteArray
    // before the BIO is freed at scope end.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, length);
}

Certificate makeCertificate(
    const CertificateSpec &spec, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool isCa)
{
    Certificate cert(X509_new());
    // Version value 2 means X.509 v3, which is needed to carry extensions.
    X509_set_version(cert.get(), 2);
    setSerial(cert.get(), spec.serialHex);

    // Offsets are seconds from the current time. The default -3600 makes the certificate valid
    // from an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(spec.validFromSeconds));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(spec.validUntilSeconds));
    X509_set_pubkey(cert.get(), key);

    X509_NAME *subject = X509_get_subject_name(cert.get());
    addNameEntry(subject, "O", spec.organization);
    addNameEntry(subject, "CN", spec.commonName);
    // Without an issuer the subject doubles as the issuer name, making the certificate
    // self-issued.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);

    QList<std::pair<QByteArray, QByteArray>> extensions;
    // A CA certificate may sign certificates and CRLs. A leaf certificate gets server
    // authentication and the spec's alternative names.
    if (isCa) {
        extensions
            = { { "basicConstraints", "critical,CA:TRUE" }, { "keyUsage", "critical,keyCertSign,cRLSign" } };
    } else {
        extensions = { { "basicConstraints", "critical,CA:FALSE" }, { "extendedKeyUsage", "serverAuth" },
            { "subjectAltName", subjectAltNames(spec) } };
    }
    extensions.emplaceBack("subjectKeyIdentifier", "hash");
    // The empty value for a self-signed certificate drops the authority key identifier, because
    // empty values are skipped below.
    extensions.emplaceBack("authorityKeyIdentifier", issuer ? "keyid:always" : "");
    // Each spec extension replaces the default of the same name in place, keeping its position, or
    // is appended otherwise. For example, ("extendedKeyUsage", "") removes server authentication.
    for (const auto &[name, value] : spec.extensions) {
        const auto same = std::find_if(extensions.begin(), extensions.end(),
            [&name = name](const auto &extension) { return extension.first == name; });
        if (same != extensions.end())
            same->second = value;
        else
            extensions.emplaceBack(name, value);
    }
    // A self-signed certificate reads its key identifier from itself.
    X509 *issuerCert = issuer ? issuer : cert.get();
    for (const auto &[name, value] : extensions) {
        if (!value.isEmpty())
            addExtension(cert.get(), issuerCert, name, value);
    }

    // Signed with the issuer's key when there is one, otherwise with the certificate's own key.
    // The digest is looked up by the spec's name, such as "SHA256".
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_get_digestbyname(spec.digest.constData()));
    return cert;
}

TestIdentity identityOf(X509 *cert, EVP_PKEY *key)
{
    TestIdentity identity;
    identity.certificatePem = toPem([cert](BIO *bio) { PEM_write_bio_X509(bio, cert); });
    identity.keyPem = toPem(
        [key](BIO *bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    identity.certificate = QSslCertificate(identity.certificatePem, QSsl::Pem);
    // QSslKey must be told the algorithm, so the OpenSSL key's base type selects RSA or EC.
    const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
    identity.key = QSslKey(identity.keyPem, rsa ? QSsl::Rsa : QSsl::Ec, QSsl::Pem);
    return identity;
}

} // namespace

// Keeps the OpenSSL types out of the header. TestPki holds this through unique_ptr, so its
// destructor and moves are defaulted below, where Keys is complete.
struct TestPki::Keys
{
    EvpKey caKey;
    Certificate caCertificate;
};

// The CA's name serves as both organization and common name. All other fields keep their defaults,
// including dnsNames and ipAddresses, which makeCertificate does not use for CAs.
CertificateSpec TestPki::caSpec(const QString &caName, qint64 validFromSeconds, qint64 validUntilSeconds)
{
    CertificateSpec spec;
    spec.commonName = caName;
    spec.organization = caName;
    spec.validFromSeconds = validFromSeconds;
    spec.validUntilSeconds = validUntilSeconds;
    return spec;
}

std::unique_ptr<TestPki::Keys> TestPki::makeCa(const CertificateSpec &spec, const Keys *issuer)
{
    auto keys = std::make_unique<Keys>();
    // Every CA key takes makeKey's default type, P-256, whatever key type the spec asks for.
    keys->caKey = makeKey();
    keys->caCertificate = makeCertificate(spec, keys->caKey.get(),
        issuer ? issuer->caCertificate.get() : nullptr, issuer ? issuer->caKey.get() : nullptr, true);
    return keys;
}

TestPki::TestPki(const QString &caName)
    : TestPki(makeCa(caSpec(caName, defaultCaFromSeconds, defaultCaUntilSeconds), nullptr))
{
}

// m_ca can read m_keys here because m_keys is declared, and so initialized, first.
TestPki::TestPki(std::unique_ptr<Keys> keys)
    : m_keys(std::move(keys))
    , m_ca(identityOf(m_keys->caCertificate.get(), m_keys->caKey.get()))
{
}

TestPki::TestPki(TestPki &&) noexcept = default;
TestPki &TestPki::operator=(TestPki &&) noexcept = default;
TestPki::~TestPki() = default;

TestIdentity TestPki::issue(const CertificateSpec &spec) const
{
    // Each call makes a fresh key. The leaf names this CA as its issuer and is signed with this
    // CA's key.
    EvpKey key = makeKey(spec.keyType);
    Certificate cert
        = makeCertificate(spec, key.get(), m_keys->caCertificate.get(), m_keys->caKey.get(), false);
    return identityOf(cert.get(), key.get());
}

TestIdentity TestPki::selfSigned(const CertificateSpec &spec)
{
    EvpKey key = makeKey(spec.keyType);
    Certificate cert = makeCertificate(spec, key.get(), nullptr, nullptr, false);
    return identityOf(cert.get(), key.get());
}

TestPki TestPki::intermediate(const QString &caName, qint64 validFromSeconds, qint64 validUntilSeconds) const
{
    return TestPki(makeCa(caSpec(caName, validFromSeconds, validUntilSeconds), m_keys.get()));
}

TestPki TestPki::intermediate(const CertificateSpec &spec) const
{
    // Only the common name, extensions, serial and digest come from spec. Validity is the CA
    // default, and the key type is ignored.
    CertificateSpec named = caSpec(spec.commonName, defaultCaFromSeconds, defaultCaUntilSeconds);
    named.extensions = spec.extensions;
    named.serialHex = spec.serialHex;
    named.digest = spec.digest;
    return TestPki(makeCa(named, m_keys.get()));
}

TestIdentity TestPki::crossSigned(const TestPki &other) const
{
    X509 *original = other.m_keys->caCertificate.get();
    const QString name = other.m_ca.certificate.subjectInfo(QSslCertificate::CommonName).value(0);
    // Reuses other's public key under this CA's signature, so this certificate and other's own CA
    // certificate carry the same key.
    Certificate cert = makeCertificate(caSpec(name, defaultCaFromSeconds, defaultCaUntilSeconds),
        other.m_keys->caKey.get(), m_keys->caCertificate.get(), m_keys->caKey.get(), true);
    // The very name of the other CA, so that what it issued chains up through either.
    X509_set_subject_name(cert.get(), X509_get_subject_name(original));
    // Changing the subject after makeCertificate signed invalidated that signature, so the
    // certificate is signed again, this time with SHA-256.
    X509_sign(cert.get(), m_keys->caKey.get(), EVP_sha256());
    // Pairs the new certificate with other's CA key, which is the key it certifies.
    return identityOf(cert.get(), other.m_keys->caKey.get());
}
