#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What the check service tells about a certificate beyond the eight fields of a complete
// answer, in the fields that follow them. Older services send eight fields and no details.
//
// Positions, from field 8 on:
//   8  subject alternative names, each with its kind ("DNS:example.org", "IP:192.0.2.1")
//   9  key type and size ("RSA 2048", "EC P-256", "Ed25519")
//  10  signature algorithm ("sha256WithRSAEncryption", "ecdsa-with-SHA256")
//  11  serial number in hexadecimal ("0A1B...")
//  12  SHA-256 fingerprint of the certificate, colon-separated hexadecimal
//  13  negotiated TLS version ("TLSv1.3")
//  14  subjects of the chain as the host sent it, leaf first, one line each (RFC 2253)
// Fields 8 and 14 are lists whose entries are separated by a line break: the service turns
// control characters inside an entry into blanks, so an entry never holds one.
struct CertificateDetails
{
    QStringList subjectAltNames;
    QString keyType;
    QString signatureAlgorithm;
    QString serialNumber;
    QString sha256Fingerprint;
    QString tlsVersion;
    QStringList chainSubjects;

    friend bool operator==(const CertificateDetails &, const CertificateDetails &) = default;
};

inline constexpr qsizetype firstDetailField = 8;
inline constexpr qsizetype detailFieldCount = 7;
inline constexpr QChar detailListSeparator = u'\n';

inline constexpr QLatin1StringView subjectAltNamesCaption { "SUBJECT ALT NAMES" };
inline constexpr QLatin1StringView keyTypeCaption { "KEY" };
inline constexpr QLatin1StringView signatureAlgorithmCaption { "SIGNATURE" };
inline constexpr QLatin1StringView serialNumberCaption { "SERIAL NUMBER" };
inline constexpr QLatin1StringView sha256FingerprintCaption { "SHA-256" };
inline constexpr QLatin1StringView tlsVersionCaption { "TLS VERSION" };
inline constexpr QLatin1StringView chainSubjectsCaption { "CHAIN" };

// The details of an answer's fields: nothing for eight fields or fewer. A newer service may
// send more fields, which are ignored; an older one fewer, which leaves the missing details
// empty. Texts stay as received; empty list entries (a stray line break) are dropped.
std::optional<CertificateDetails> detailsFromFields(const QStringList &fields);

// The seven detail fields in answer order, lists joined with detailListSeparator.
QStringList detailFieldTexts(const CertificateDetails &details);

QStringList splitDetailList(const QString &field);
QString joinDetailList(const QStringList &entries);

// Caption and value of each detail in answer order, for showing: lists one entry a line,
// "NOT AVAILABLE" for an empty value.
QList<std::pair<QString, QString>> detailRows(const CertificateDetails &details);
