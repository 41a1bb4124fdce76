#pragma once

#include <QCommandLineParser>
#include <QHostAddress>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <service/TlsContexts.h>
#include <service/TrustStore.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

// What the command line sets.
struct ServiceOptions
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 8443;
    QString certificateFile;
    QString keyFile;
    QStringList trustedCaFiles;
    std::chrono::milliseconds timeout { 10'000 };
    bool allowPrivateTargets = false;
    int maximumConnections = 1024;
    int maximumConnectionsPerClient = 128;
    std::chrono::milliseconds headTimeout { 10'000 };
    int maximumInspections = 256;
    int maximumChainDepth = defaultMaximumIntermediates;
};

// The folder where the setup keeps the local CA and this service's certificate and key.
QString localTlsFolder();

// Declares the options on a parser, and reads them back once it has parsed a command line.
class ServiceCommandLine
{
public:
    explicit ServiceCommandLine(QCommandLineParser &parser);

    // The options, or the reason the command line is not usable.
    std::variant<ServiceOptions, QString> options() const;

private:
    QCommandLineParser &m_parser;
    QCommandLineOption m_listen;
    QCommandLineOption m_certificate;
    QCommandLineOption m_key;
    QCommandLineOption m_trustCa;
    QCommandLineOption m_timeout;
    QCommandLineOption m_allowPrivateTargets;
    QCommandLineOption m_maximumConnections;
    QCommandLineOption m_maximumConnectionsPerClient;
    QCommandLineOption m_headTimeout;
    QCommandLineOption m_maximumInspections;
    QCommandLineOption m_maximumChainDepth;
};

// Reads "ADDR:PORT" with an IPv4 address or a bracketed IPv6 address.
std::optional<std::pair<QHostAddress, quint16>> listenEndpointFrom(const QString &text);

// The TLS context the service presents to its clients, from PEM files: the certificate
// file may hold the whole chain, leaf first. Or the reason the files cannot serve.
std::variant<std::shared_ptr<TlsContext>, QString> serverTlsContextFromFiles(
    const QString &certificateFile, const QString &keyFile);

// Every certificate in each PEM file, or the reason one file cannot be used.
std::variant<QList<QSslCertificate>, QString> certificatesFromFiles(const QStringList &files);
