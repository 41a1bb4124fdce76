/*
 * Tests defaultRouteInterfaces, which reads IPv4 and IPv6 routing-table text and returns the
 * interfaces that carry a usable default route, and a probe program that runs inside a network
 * namespace of its own. The table-driven test feeds hand-written table text straight to the
 * parser. The namespace test needs root: NetworkNamespace creates the namespace with the ip
 * command, each row's setup commands add links and routes inside it, and the probe's standard
 * output is compared with the expected text. The namespace is deleted again when its object goes
 * out of scope.
 */
#include <platform/NetworkReachability.h>
#include <tests/support/TestMain.h>

#include <QProcess>

#include <unistd.h>

namespace {

// Returns an empty string on success, otherwise readable error text. A failure to start or a
// ten-second timeout gives the process error string; a crash or a non-zero exit gives the trimmed
// standard error.
QString runIp(const QStringList &arguments)
{
    QProcess ip;
    ip.start(u"ip"_qs, arguments);
    if (!ip.waitForFinished(10'000))
        return u"ip did not run: "_qs + ip.errorString();
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
        return QString::fromUtf8(ip.readAllStandardError()).trimmed();
    return {};
}

// A network namespace of the test's own, removed again when it goes.
class NetworkNamespace
{
public:
    // The error is kept rather than thrown, so the test can skip when namespaces cannot be made
    // here.
    explicit NetworkNamespace(const QString &name)
        : m_name(name)
    {
        m_error = runIp({ u"netns"_qs, u"add"_qs, m_name });
    }
    ~NetworkNamespace()
    {
        // Deletes the namespace only when adding it succeeded.
        if (m_error.isEmpty())
            runIp({ u"netns"_qs, u"delete"_qs, m_name });
    }
    QString error() const { return m_error; }

    // Runs "ip <command>" inside the namespace; returns the error text, empty on success.
    QString ip(const QString &command) const
    {
        // The command is split on single spaces, so no argument can contain a space. For example,
        // "-6 route add default dev veth0" runs as ip -n <name> -6 route add default dev veth0.
        return runIp(QStringList { u"-n"_qs, m_name } + command.split(u' '));
    }

    QString runProbe() const
    {
        QProcess probe;
        // Running through ip netns exec means the probe sees only this namespace's routes. A
        // timeout or failure is not reported separately: the trimmed output is whatever was
        // printed, and the flag comparison then fails.
        probe.start(u"ip"_qs, { u"netns"_qs, u"exec"_qs, m_name, QStringLiteral(REACHABILITY_PROBE_PATH) });
        probe.waitForFinished(10'000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }

private:
    QString m_name;
    QString m_error;
};

// The column header line that the IPv4 text starts with; the parser has to skip it. Rows after it
// are tab-separated.
const QByteArray ipv4Header
    = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// An IPv6 row on lo that no row expects to be counted, used as the IPv6 text for the IPv4-only
// cases.
const QByteArray ipv6LoopbackReject
    = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

} // namespace

class TestNetworkReachability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs IPv4 and IPv6 text with the interfaces expected back. Some rows pass an empty
    // IPv6 text, and the last row checks that malformed text yields no interfaces.
    void findsDefaultRoutesInTheRoutingTables_data()
    {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addRow("IPv4 default through a gateway")
            << ipv4Header + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
            << ipv6LoopbackReject << QStringList { u"eth0"_qs };
        QTest::addRow("IPv4 local networks only")
            << ipv4Header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
            << ipv6LoopbackReject << QStringList();
        QTest::addRow("IPv4 default that rejects traffic")
            << ipv4Header + "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"
            << QByteArray() << QStringList();
        QTest::addRow("IPv4 default that is not up")
            << ipv4Header + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
            << QByteArray() << QStringList();
        QTest::addRow("IPv6 default only")
            << ipv4Header
            << QByteArray("fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                          "00000000000000000000000000000000 00000100 00000001 00000000 00000001    wlan0\n"
                          "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                          "fe800000000000000000000000000001 00000400 00000001 00000000 00000003    wlan0\n")
            << QStringList { u"wlan0"_qs };
        // wlan0 has a default route in both tables but must appear only once in the result.
        QTest::addRow("both tables, one interface listed once")
            << ipv4Header + "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
            << QByteArray("00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                          "fe800000000000000000000000000001 00000400 00000001 00000000 00000003    wlan0\n")
            << QStringList { u"wlan0"_qs };
        QTest::addRow("unreadable text")
            << QByteArray("garbage\n\t\t\n00000000") << QByteArray("|||\n 00 00") << QStringList();
    }

    void findsDefaultRoutesInTheRoutingTables()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(QStringList, interfaces);
        QCOMPARE(defaultRouteInterfaces(ipv4, ipv6), interfaces);
    }

    void probesTheRoutingTableOfItsNamespace_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("flags");
        const QStringList linkUp { u"link add veth0 type veth peer name veth1"_qs, u"link set veth1 up"_qs,
            u"link set veth0 up"_qs };
        QTest::addRow("no default route") << linkUp << u"0"_qs;
        QTest::addRow("IPv4 default route on a link that is up")
            << linkUp + QStringList { u"route add default dev veth0"_qs } << u"2"_qs;
        QTest::addRow("IPv6 default route only")
            << linkUp + QStringList { u"-6 route add default dev veth0"_qs } << u"2"_qs;
        QTest::addRow("default route on a link that lost its carrier")
            << linkUp + QStringList { u"route add default dev veth0"_qs, u"link set veth1 down"_qs }
            << u"0"_qs;
        QTest::addRow("default route that rejects traffic")
            << linkUp + QStringList { u"route add unreachable default"_qs } << u"0"_qs;
    }

    void probesTheRoutingTableOfItsNamespace()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, flags);
        if (::geteuid() != 0)
            QSKIP("network namespaces need root; the namespace probe test does not run as this user");
        // The test's process id goes into the name, so concurrent runs do not collide. A fresh
        // namespace is made and deleted for each data row.
        const NetworkNamespace netns(u"kestrave-reach-%1"_qs.arg(QCoreApplication::applicationPid()));
        if (!netns.error().isEmpty())
            QSKIP(
                qPrintable(u"cannot make a network namespace here (ip netns add: %1)"_qs.arg(netns.error())));
        for (const QString &command : setup) {
            const QString error = netns.ip(command);
            // Stops at the first failing setup command and reports that command with ip's error
            // text.
            QVERIFY2(error.isEmpty(), qPrintable(command + u": "_qs + error));
        }
        QCOMPARE(netns.runProbe(), flags);
    }
};

KESTRAVE_TEST_MAIN(TestNetworkReachability)
#include "tst_networkreachability.moc"
