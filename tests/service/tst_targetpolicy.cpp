/*
 * Tests the target policy by table: `isRefusedTarget` on addresses at the edges of special ranges
 * and just outside them, and on IPv6 forms that carry an IPv4 address. It also tests
 * `isRefusedTarget` against a given list of this machine's addresses, `publicTargets` against the
 * real interface addresses, and `inspectsLocalTargets` by listen address and permission.
 */
#include <service/TargetPolicy.h>
#include <tests/support/TestMain.h>

#include <QNetworkInterface>

namespace {

// Names each row after its address. Every address in one call gets the same expected `refused`.
void addRows(const std::initializer_list<const char *> &addresses, bool refused)
{
    for (const char *address : addresses)
        QTest::addRow("%s", address) << QString::fromLatin1(address) << refused;
}

// Stands in for a public address of this machine.
const QHostAddress ownPublicIpv4(u"8.8.4.4"_qs);
// Passed with `ownPublicIpv4` to `isRefusedTarget` as this machine's own addresses.
const QHostAddress ownPublicIpv6(u"2a00:1450::4"_qs);

} // namespace

class TestTargetPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesRangesThatAreNotGloballyReachable_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");

        // IPv4: both edges of each refused range, and the addresses just outside it.
        addRows({ "0.0.0.0", "0.255.255.255", "10.0.0.0", "10.255.255.255", "100.64.0.0", "100.127.255.255",
                    "127.0.0.1", "127.255.255.255", "169.254.0.0", "169.254.255.255", "172.16.0.0",
                    "172.31.255.255", "192.0.0.0", "192.0.0.9", "192.0.0.255", "192.0.2.0", "192.0.2.255",
                    "192.88.99.0", "192.88.99.255", "192.168.0.0", "192.168.255.255", "198.18.0.0",
                    "198.19.255.255", "198.51.100.0", "198.51.100.255", "203.0.113.0", "203.0.113.255",
                    "224.0.0.0", "239.255.255.255", "240.0.0.0", "255.255.255.254", "255.255.255.255" },
            true);
        addRows({ "1.0.0.0", "9.255.255.255", "11.0.0.0", "100.63.255.255", "100.128.0.0", "126.255.255.255",
                    "128.0.0.0", "169.253.255.255", "169.255.0.0", "172.15.255.255", "172.32.0.0",
                    "191.255.255.255", "192.0.1.0", "192.0.3.0", "192.88.98.255", "192.88.100.0",
                    "192.167.255.255", "192.169.0.0", "198.17.255.255", "198.20.0.0", "198.51.99.255",
                    "198.51.101.0", "203.0.112.255", "203.0.114.0", "223.255.255.255", "8.8.8.8" },
            false);

        // IPv6 outside global unicast.
        addRows({ "::", "::1", "::2", "::127.0.0.1", "::8.8.8.8", "::ffff:0:8.8.8.8",
                    "64:ff9b:1::", "64:ff9b:1:ffff:ffff:ffff:ffff:ffff", "64:ff9b:1::808:808", "100::",
                    "100::ffff:ffff:ffff:ffff", "100:0:0:1::1", "1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                    "4000::", "5f00::", "5f00:ffff::", "fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                    "fe80::", "febf:ffff::", "fec0::", "feff:ffff::", "ff00::", "ff02::1",
                    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" },
            true);
        // IPv6 special-purpose blocks inside global unicast, with their neighbours.
        addRows({ "2001::", "2001::8.8.8.8", "2001:0:ffff:ffff:ffff:ffff:ffff:ffff", "2001:1::1", "2001:1::3",
                    "2001:2::", "2001:4::1", "2001:10::", "2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff",
                    "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff",
                    "3fff::", "3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff" },
            true);
        // Neighbours of the blocks above. For example, 2001:db8:: is refused, while
        // 2001:db7:ffff:… and 2001:db9:: are allowed.
        addRows({ "2000::", "2000:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:200::", "2001:3::1",
                    "2001:4:112::1", "2001:20::1", "2001:30::1", "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff",
                    "2001:db9::", "2606:4700::1111",
                    "3ffe:ffff::", "3fff:1000::", "3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" },
            false);

        // IPv6 forms that lead to an IPv4 address are judged by that address.
        addRows({ "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::ffff:198.18.0.1", "::ffff:240.0.0.1",
                    "::ffff:0.0.0.0", "64:ff9b::127.0.0.1", "64:ff9b::a9fe:a9fe", "64:ff9b::192.168.1.1",
                    "64:ff9b::198.19.255.255", "2002:7f00:1::", "2002:a00:1::1", "2002:c0a8:101:1::1",
                    "2002:f000::", "2002::" },
            true);
        addRows({ "::ffff:8.8.8.8", "::ffff:198.20.0.0", "64:ff9b::8.8.8.8", "64:ff9b::198.17.255.255",
                    "2002:808:808::1", "2002:c614::" },
            false);
    }

    void refusesRangesThatAreNotGloballyReachable()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        // A mistyped row fails here instead of being judged as a null address.
        const QHostAddress parsed(address);
        QVERIFY(!parsed.isNull());
        // With no own addresses given, only the ranges decide.
        QCOMPARE(isRefusedTarget(parsed, {}), refused);
    }

    void refusesThisMachinesOwnAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        addRows({ "8.8.4.4", "::ffff:8.8.4.4", "64:ff9b::8.8.4.4", "2002:808:404::1", "2a00:1450::4" }, true);
        addRows({ "8.8.4.5", "2a00:1450::5", "2002:808:405::1" }, false);
    }

    void refusesThisMachinesOwnAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        QCOMPARE(isRefusedTarget(QHostAddress(address), { ownPublicIpv4, ownPublicIpv6 }), refused);
    }

    void leavesNoAddressOfThisMachineOpen()
    {
        // Uses the real interface addresses. Every one of them is expected to be filtered out.
        const QList<QHostAddress> own = QNetworkInterface::allAddresses();
        QVERIFY(!own.isEmpty());
        QVERIFY(publicTargets(own).isEmpty());
        const QHostAddress reachable(u"8.8.8.8"_qs);
        // Adding one reachable address shows that the filtering drops only what it must: the
        // result is exactly that address.
        QCOMPARE(publicTargets(own + QList { reachable }), QList { reachable });
    }

    void inspectsLocalTargetsOnlyOnLoopbackOrWhenAllowed_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("inspects");
        // Loopback of either family is inspected without permission. Wildcard and LAN listen
        // addresses are inspected only with permission.
        QTest::addRow("IPv4 loopback") << u"127.0.0.1"_qs << false << true;
        QTest::addRow("other loopback") << u"127.0.0.2"_qs << false << true;
        QTest::addRow("IPv6 loopback") << u"::1"_qs << false << true;
        QTest::addRow("all IPv4") << u"0.0.0.0"_qs << false << false;
        QTest::addRow("all IPv6") << u"::"_qs << false << false;
        QTest::addRow("LAN address") << u"192.168.1.10"_qs << false << false;
        QTest::addRow("all IPv4, allowed") << u"0.0.0.0"_qs << true << true;
    }

    void inspectsLocalTargetsOnlyOnLoopbackOrWhenAllowed()
    {
        QFETCH(QString, listen);
        QFETCH(bool, allowed);
        QFETCH(bool, inspects);
        QCOMPARE(inspectsLocalTargets(QHostAddress(listen), allowed), inspects);
    }
};

KESTRAVE_TEST_MAIN(TestTargetPolicy)
#include "tst_targetpolicy.moc"
