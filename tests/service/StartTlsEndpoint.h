#pragma once

#include <service/starttls/UpgradeProtocols.h>
#include <tests/support/TestPki.h>

#include <QByteArray>
#include <QList>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

// One move of a scripted plain-text server: once what the client sent ends in `trigger`, it
// answers `reply` and, when `upgrade` is set, starts TLS on the connection. The trigger of
// an upgrade must be the end of the client's request.
struct ScriptedReply
{
    QByteArray trigger;
    QByteArray reply;
    bool upgrade = false;
};

struct ServerScript
{
    QByteArray greeting; // sent on connection
    QList<ScriptedReply> replies; // in order; a client that sends no trigger gets nothing more
    QByteArray endlessLine; // when set, sent again and again after the greeting, every few ms
};

// How a server of `protocol` that offers TLS answers a client that upgrades.
ServerScript upgradingScript(UpgradeProtocol protocol);

// Accepts connections as QSslSockets, which speak plain text until they start TLS.
class PlainThenTlsServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override;
};

// A plain-text server on loopback that follows a script, then speaks TLS with `identity`,
// for what real servers cannot be made to do (talk forever, never answer) and where none
// runs here.
class StartTlsEndpoint : public QObject
{
    Q_OBJECT

public:
    StartTlsEndpoint(const ServerScript &script, const TestIdentity &identity);
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QSslSocket *socket);

    PlainThenTlsServer m_server;
    const ServerScript m_script;
    const TestIdentity m_identity;
};
