#include "TargetPolicy.h"
#include "TestMain.h"

class TestTargetPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiesAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");

        const char *localAddresses[] = { "127.0.0.1", "127.255.0.9", "10.1.2.3", "172.16.0.1",
            "172.31.255.255", "192.168.1.1", "169.254.10.10", "100.64.0.1", "0.0.0.0", "0.1.2.3", "224.0.0.1",
            "239.255.255.250", "255.255.255.255", "::", "::1", "fe80::1", "fc00::1", "fd12:3456::1",
            "fec0::1", "ff02::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::ffff:192.168.0.1" };
        for (const char *address : localAddresses)
            QTest::addRow("%s", address) << QString::fromLatin1(address) << true;

        const char *publicAddresses[] = { "8.8.8.8", "1.1.1.1", "172.15.255.255", "172.32.0.0", "100.128.0.1",
            "169.255.0.1", "192.0.2.1", "11.0.0.1", "2001:db8::1", "2606:4700::1111", "::ffff:8.8.8.8" };
        for (const char *address : publicAddresses)
            QTest::addRow("%s", address) << QString::fromLatin1(address) << false;
    }

    void classifiesAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        const QHostAddress parsed(address);
        QVERIFY(!parsed.isNull());
        QCOMPARE(isLocalNetworkAddress(parsed), local);
    }

    void inspectsLocalTargetsOnlyOnLoopbackOrWhenAllowed_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("inspects");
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
