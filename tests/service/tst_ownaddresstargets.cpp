#include <service/CheckService.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <sched.h>

namespace {

// Not in any special-purpose range: only being this machine's own makes it a refused target.
const QByteArray ownAddress = QByteArrayLiteral("203.0.114.7");

bool run(const QStringList &command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

// The service's own addresses, as targets of a service that others reach. Runs in a network
// namespace of its own, where it can give itself an interface that is down.
class TestOwnAddressTargets : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    std::unique_ptr<HandshakeEndpoint> m_endpoint;

    QString checkOfOwnAddress(bool inspectLocalTargets) const
    {
        const auto service = startedService(localServiceSettings(m_pki, std::chrono::milliseconds(5000)),
            [inspectLocalTargets](CheckServiceSettings &settings) {
                settings.inspection.inspectLocalTargets = inspectLocalTargets;
            });
        if (!service)
            return {};
        return QString::fromUtf8(httpsGet(service->port(), m_pki.ca().certificate,
            "/kestrave/app/checker.php?host=" + ownAddress + ':' + QByteArray::number(m_endpoint->port()))
                                     .body);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Threads started from here on, the service's included, share the namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            QSKIP("no network namespace of our own here (needs CAP_SYS_ADMIN)");
        // The kernel keeps the local route of an address on an interface that is down.
        QVERIFY(run({ u"ip"_qs, u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs }));
        QVERIFY(run({ u"ip"_qs, u"tuntap"_qs, u"add"_qs, u"mode"_qs, u"tun"_qs, u"down0"_qs }));
        QVERIFY(run({ u"ip"_qs, u"address"_qs, u"add"_qs, QString::fromLatin1(ownAddress + "/32"), u"dev"_qs,
            u"down0"_qs }));
        m_endpoint = std::make_unique<HandshakeEndpoint>(
            m_pki.issue({}), QHostAddress(QString::fromLatin1(ownAddress)));
        QVERIFY(m_endpoint->port() != 0);
    }

    void anAddressOnAnInterfaceThatIsDownIsReachable()
    {
        // What makes the address dangerous: connections to it arrive here.
        QVERIFY(checkOfOwnAddress(true).startsWith(QString::fromLatin1(ownAddress)));
    }

    void refusesAnOwnAddressOnAnInterfaceThatIsDown()
    {
        QCOMPARE(checkOfOwnAddress(false), QString(localTargetRefusedMessage));
    }
};

KESTRAVE_TEST_MAIN(TestOwnAddressTargets)
#include "tst_ownaddresstargets.moc"
