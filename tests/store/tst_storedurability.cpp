#include <tests/store/StoreTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>

#include <csignal>

// A process killed in the middle of a burst of saves leaves a store that opens and holds
// every save that returned.
class TestStoreDurability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySaveThatReturnedSurvivesAKill()
    {
        const QString path = storeFilePath(u"HostData"_qs);
        removeStoreFiles(path);
        QProcess app;
        app.start(QStringLiteral(STORE_PROCESS_PATH), { u"burst"_qs, QCoreApplication::applicationName() });
        QVERIFY(app.waitForStarted());

        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (output.count("saved ") < 150 && waited.elapsed() < 30000) {
            app.waitForReadyRead(1000);
            output += app.readAllStandardOutput();
        }
        QVERIFY2(output.count("saved ") >= 150, output.right(200).constData());
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
        output += app.readAllStandardOutput();
        QVERIFY2(app.readAllStandardError().isEmpty(), "the burst logged a failure");

        QSet<QString> saved;
        QSet<QString> removed;
        // The last line may have been cut by the kill; every complete line names a save that returned.
        const QList<QByteArray> lines = output.left(output.lastIndexOf('\n')).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> words = line.split(' ');
            QCOMPARE(words.size(), 2);
            (words.at(0) == "saved" ? saved : removed).insert(QString::fromUtf8(words.at(1)));
        }
        QVERIFY(!removed.isEmpty());
        // The save under way at the kill may or may not have landed. After the check of host n
        // with n % 3 == 2 comes the removal of host n - 2.
        QString inFlightRemoval;
        const QList<QByteArray> last = lines.constLast().split(' ');
        const int number = last.at(1).mid(5).split('.').at(0).toInt();
        if (last.at(0) == "saved" && number % 3 == 2)
            inFlightRemoval = u"host-%1.example"_qs.arg(number - 2);

        StoreUnderTest store;
        const QStringList stored = hostNames(store.manager().fetchCheckedHosts());
        QCOMPARE(store.stops, QList<int>());
        for (const QString &host : std::as_const(saved)) {
            if (host != inFlightRemoval)
                QVERIFY2(stored.contains(host) != removed.contains(host), qPrintable(host));
        }
        QCOMPARE(SqlFile(path).value(u"PRAGMA integrity_check"_qs).toString(), u"ok"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestStoreDurability)
#include "tst_storedurability.moc"
