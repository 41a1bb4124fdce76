/*
 * Table-driven check that Reachability::isConnectedToNetwork reports a connection only when the
 * flags have the bit the rows call reachable (2) and lack the one they call connection required
 * (4). Any other bits are ignored, and flags that could not be read count as not connected.
 */
#include <monitor/Reachability.h>
#include <tests/support/TestMain.h>

class TestReachability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectedOnlyWhenReachableWithoutAConnection_data()
    {
        QTest::addColumn<std::optional<quint32>>("flags");
        QTest::addColumn<bool>("connected");
        QTest::addRow("reachable") << std::optional<quint32>(2) << true;
        QTest::addRow("reachable, connection required") << std::optional<quint32>(2 | 4) << false;
        QTest::addRow("connection required only") << std::optional<quint32>(4) << false;
        QTest::addRow("neither") << std::optional<quint32>(0) << false;
        QTest::addRow("reachable with other bits") << std::optional<quint32>(2 | 1 | 8 | 0x10000) << true;
        QTest::addRow("other bits only") << std::optional<quint32>(1 | 8 | 0x10000) << false;
        // All ones include the connection-required bit, so the answer is false even though the
        // reachable bit is set too.
        QTest::addRow("every bit") << std::optional<quint32>(0xFFFFFFFF) << false;
        // An empty optional means flags that could not be read; it must not count as connected.
        QTest::addRow("no flags") << std::optional<quint32>() << false;
    }

    void connectedOnlyWhenReachableWithoutAConnection()
    {
        QFETCH(std::optional<quint32>, flags);
        QFETCH(bool, connected);
        // An absent value stays nullopt rather than becoming zero flags, so the "no flags" row
        // tests the unread case apart from the "neither" row.
        const std::optional<ReachabilityFlags> given
            = flags ? std::optional(ReachabilityFlags::fromInt(*flags)) : std::nullopt;
        QCOMPARE(Reachability::isConnectedToNetwork(given), connected);
    }
};

KESTRAVE_TEST_MAIN(TestReachability)
#include "tst_reachability.moc"
