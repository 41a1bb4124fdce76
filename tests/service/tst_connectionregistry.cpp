#include <service/ConnectionRegistry.h>
#include <tests/support/TestMain.h>

// How connections are counted per client: the socket-level behaviour is tested through the
// service; here, the networks that loopback cannot stand for.
class TestConnectionRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsClientsByNetwork_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("sameClient");
        QTest::addRow("one IPv6 /64")
            << u"2001:db8:1:2::1"_qs << u"2001:db8:1:2:ffff:ffff:ffff:ffff"_qs << true;
        QTest::addRow("neighbouring /64s") << u"2001:db8:1:2::1"_qs << u"2001:db8:1:3::1"_qs << false;
        QTest::addRow("IPv4 /32") << u"192.0.2.1"_qs << u"192.0.2.1"_qs << true;
        QTest::addRow("neighbouring IPv4") << u"192.0.2.1"_qs << u"192.0.2.2"_qs << false;
    }

    void countsClientsByNetwork()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, sameClient);
        ConnectionRegistry registry(10, 1);
        int closed = 0;
        QVERIFY(registry.admit(1, QHostAddress(first), [&closed] { ++closed; }));
        registry.setIdle(1, false);
        // The first is busy: a second of the same client finds no room of its own.
        QCOMPARE(registry.admit(2, QHostAddress(second), [] {}), !sameClient);
        QCOMPARE(closed, 0);
    }

    void neverTurnsANewcomerAwayForWhatOthersHold()
    {
        ConnectionRegistry registry(4, 4);
        int closed = 0;
        const QHostAddress greedy(u"2001:db8::1"_qs);
        for (quint64 id = 1; id <= 4; ++id) {
            QVERIFY(registry.admit(id, greedy, [&closed] { ++closed; }));
            registry.setIdle(id, false);
        }
        // Every connection is busy, all of one network: one of them makes room.
        QVERIFY(registry.admit(5, QHostAddress(u"2001:db8:0:1::1"_qs), [] {}));
        QCOMPARE(closed, 1);
        QCOMPARE(registry.count(), 4);
        // That network, back with a fourth, would only take the place of another of its own.
        QVERIFY(!registry.admit(6, greedy, [] {}));
        QCOMPARE(closed, 1);
    }
};

KESTRAVE_TEST_MAIN(TestConnectionRegistry)
#include "tst_connectionregistry.moc"
