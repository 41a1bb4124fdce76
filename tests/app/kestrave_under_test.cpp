// kestrave's command line with its check service fixed to whatever the test suite starts: the
// product's service address and CA are fixed when it is built, so the tests build this copy,
// whose address and CA are the two files the test writes at a path fixed when it is built.
#include <app/CommandLine.h>

#include <QFile>
#include <QSslCertificate>

namespace {

QByteArray fileContents(const char *path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    return runCommandLine(argc, argv, [] {
        AppServices::Options options;
        options.checkServiceBaseUrl
            = QString::fromUtf8(fileContents(KESTRAVE_TEST_SERVICE_URL_FILE).trimmed());
        options.trustedCas
            = QSslCertificate::fromData(fileContents(KESTRAVE_TEST_SERVICE_CA_FILE), QSsl::Pem);
        return options;
    });
}
