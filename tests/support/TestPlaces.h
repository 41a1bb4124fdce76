#pragma once

#include <QByteArray>
#include <QString>

// Writes a file, making its folder first; fails the current test when it cannot.
void writeTestFile(const QString &path, const QByteArray &contents);

// A loopback port where nobody listens, for requests that must find no server.
quint16 unusedLoopbackPort();
