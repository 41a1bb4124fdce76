#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

// Where the command line asks about certificates. Read once the application object exists.
struct CheckServiceAccess
{
    QString baseUrl;
    std::function<QList<QSslCertificate>()> trustedCas;
};

// The kestrave command line: `kestrave <command> [options]`. Makes its own application
// object; returns the process exit code (see ExitCode).
int runCommandLine(int argc, char *argv[]);
int runCommandLine(int argc, char *argv[], const CheckServiceAccess &service);
