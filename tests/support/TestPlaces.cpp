/*
 * File and network helpers for tests: writing a file under QTest checks, and finding a loopback
 * port with no listener.
 */
#include <tests/support/TestPlaces.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

void writeTestFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On failure QVERIFY returns only from this helper, so the calling test goes on unless it
    // checks QTest::currentTestFailed().
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QVERIFY(file.write(contents) == contents.size());
}

quint16 unusedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // The system picks the port for this server, and the port is released when the server is
    // destroyed on return.
    return server.serverPort();
}
