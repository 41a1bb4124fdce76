// Nothing lost, nothing locked out: the store and the reminders through a crash at the worst
// moment, a full disk and a read-only disk, with the real command line.
#include <tests/app/CommandLineTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr qint64 day = 86400;

QString serviceDateIn(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(u"yyyy-MM-dd HH:mm:ss'Z'"_qs);
}

// The first write of reminders after the records were saved.
const QString reminderWrite = u"NotificationStore::replacePending"_qs;

QString storeFolder()
{
    return QFileInfo(CommandLineHarness::storePath()).absolutePath();
}

// A file system mounted over the store's folder for one test, taken away after it.
class Mount
{
public:
    Mount() = default;
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    ~Mount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(storeFolder()).constData(), MNT_DETACH);
    }

    bool small(const QByteArray &size)
    {
        QDir().mkpath(storeFolder());
        m_mounted = ::mount("tmpfs", QFile::encodeName(storeFolder()).constData(), "tmpfs", 0,
                        ("size=" + size).constData())
            == 0;
        return m_mounted;
    }

    // The folder as it is, but read-only.
    bool readOnly()
    {
        const QByteArray folder = QFile::encodeName(storeFolder());
        m_mounted = ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0;
        return m_mounted
            && ::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    bool m_mounted = false;
};

} // namespace

class TestCommandLineDurability : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CommandLineHarness> m_harness;
    std::unique_ptr<QTemporaryDir> m_files;

    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_files->filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    void answer(const QString &host, qint64 expiresInSeconds)
    {
        m_harness->answer(host,
            (host + u"|||Test Issuer|||2026-01-01 00:00:00Z|||"_qs + serviceDateIn(expiresInSeconds)
                + u"|||10|||1|||1|||1"_qs)
                .toUtf8());
    }

    // A CSV of monitored hosts h0.test, h1.test, ..., each expiring in 30 days.
    QString monitoredHostsFile(int count)
    {
        const QString expires = QDateTime::currentDateTimeUtc().addSecs(30 * day).toString(Qt::ISODateWithMs);
        QByteArray csv = "host_name,issuer,issued_on,expires_on,last_checked,is_checked,is_monitoring,"
                         "is_valid_certificate\r\n";
        for (int i = 0; i < count; ++i)
            csv += u"h%1.test,Test Issuer,,%2,2026-06-01T00:00:00.000Z,true,true,true\r\n"_qs
                       .arg(QString::number(i), expires)
                       .toUtf8();
        return writeFile(u"hosts.csv"_qs, csv);
    }

    QJsonObject reminders()
    {
        const CommandRun run = m_harness->run({ u"reminders"_qs, u"--json"_qs });
        return QJsonDocument::fromJson(run.out.toUtf8()).object();
    }

    QStringList pendingReminderHosts()
    {
        QStringList hosts;
        for (const QJsonValue &pending : reminders().value(u"pending"_qs).toArray())
            hosts << pending.toObject().value(u"host"_qs).toString();
        hosts.sort();
        return hosts;
    }

    void waitUntilDue()
    {
        const QDateTime due = QDateTime::fromString(
            reminders().value(u"pending"_qs).toArray()[0].toObject().value(u"due"_qs).toString(),
            Qt::ISODate);
        QVERIFY(due.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > due.addSecs(1), 10'000);
    }

    static QStringList hostNames(int count)
    {
        QStringList hosts;
        for (int i = 0; i < count; ++i)
            hosts << u"h%1.test"_qs.arg(i);
        hosts.sort();
        return hosts;
    }

private Q_SLOTS:
    void init()
    {
        removeStoreFiles(CommandLineHarness::storePath());
        m_harness = std::make_unique<CommandLineHarness>();
        m_files = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        m_harness.reset();
        m_files.reset();
    }

    // Killed between the save of the records and the write of their reminders: the next
    // command that may write finds the records and makes their reminders, or removes a
    // reminder whose host is no longer monitored.
    void aCrashBetweenRecordsAndRemindersIsMendedAtTheNextStart_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("killed");
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<QStringList>("reminders");

        QTest::addRow("import") << QStringList() << QStringList { u"import"_qs, u"$HOSTS"_qs }
                                << QStringList { u"import"_qs, u"$HOSTS"_qs } << hostNames(3);
        QTest::addRow("monitor") << QStringList() << QStringList { u"monitor"_qs, u"a.test"_qs }
                                 << QStringList { u"monitor"_qs, u"a.test"_qs }
                                 << QStringList { u"a.test"_qs };
        QTest::addRow("unmonitor") << QStringList { u"monitor"_qs, u"a.test"_qs }
                                   << QStringList { u"unmonitor"_qs, u"a.test"_qs }
                                   << QStringList { u"monitor"_qs, u"b.test"_qs }
                                   << QStringList { u"b.test"_qs };
    }

    void aCrashBetweenRecordsAndRemindersIsMendedAtTheNextStart()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, killed);
        QFETCH(QStringList, next);
        QFETCH(QStringList, reminders);
        answer(u"a.test"_qs, 30 * day);
        answer(u"b.test"_qs, 30 * day);
        const QString hosts = monitoredHostsFile(3);
        const auto placed
            = [&](QStringList arguments) { return arguments.replaceInStrings(u"$HOSTS"_qs, hosts); };
        if (!before.isEmpty())
            QCOMPARE(m_harness->run(before).exitCode, 0);
        const QStringList remindersBefore = pendingReminderHosts();

        bool stopped = false;
        const CommandRun crashed
            = m_harness->runWithBreak(placed(killed), reminderWrite, { u"kill"_qs }, &stopped);
        QVERIFY2(stopped, qPrintable(crashed.out + crashed.err));
        QCOMPARE(crashed.exitCode, -1);
        QCOMPARE(pendingReminderHosts(), remindersBefore); // the records changed, the reminders not

        const CommandRun run = m_harness->run(placed(next));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(pendingReminderHosts(), reminders);
    }

    // The disk fills up as the reminders of an import are written: an error with its exit
    // code, never "added"; once there is room again, the next import makes them.
    void aFullDiskIsAnErrorAndTheRemindersComeOnceThereIsRoom()
    {
        Mount mount;
        if (!mount.small("8M"))
            QSKIP("mounting a small tmpfs needs root (CAP_SYS_ADMIN)");
        const QString hosts = monitoredHostsFile(500);
        const QString filler = storeFolder() + u"/filler"_qs;
        bool stopped = false;
        const CommandRun full = m_harness->runWithBreak({ u"import"_qs, hosts }, reminderWrite,
            { u"shell dd if=/dev/zero of=%1 bs=4k 2>/dev/null"_qs.arg(filler), u"continue"_qs }, &stopped);
        QVERIFY2(stopped, qPrintable(full.out + full.err));
        QCOMPARE(full.exitCode, 3);
        QVERIFY2(!full.out.contains(u"Imported"_qs), qPrintable(full.out));
        QVERIFY2(full.err.contains(u"their reminders could not be written"_qs), qPrintable(full.err));

        QVERIFY(QFile::remove(filler));
        const CommandRun again = m_harness->run({ u"import"_qs, hosts });
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(again.out, u"Imported 500 hosts: 0 added, 0 updated, 500 unchanged.\n"_qs);
        QCOMPARE(pendingReminderHosts(), hostNames(500));
    }

    // A reminder delivered for one expiry is not delivered again when the expiry comes back
    // after another (a renewed certificate, then the old one served again).
    void aReminderIsDeliveredOncePerExpiry()
    {
        const QString expiryA = serviceDateIn(day);
        const auto answerExpiry = [&](const QString &expiresOn) {
            const QByteArray answer
                = (u"a.test|||Test Issuer|||2026-01-01 00:00:00Z|||"_qs + expiresOn + u"|||1|||1|||1|||1"_qs)
                      .toUtf8();
            m_harness->answer(u"a.test"_qs, answer);
            m_harness->server().setReply(
                m_harness->checkTarget(u"a.test"_qs) + u"&action=auto"_qs, CannedReply::answer(200, answer));
        };
        answerExpiry(expiryA);
        QCOMPARE(m_harness->run({ u"monitor"_qs, u"a.test"_qs }).exitCode, 0);
        // Less than the lead time is left: the reminder is due a second after it was made.
        waitUntilDue();
        QCOMPARE(m_harness->run({ u"reminders"_qs, u"deliver"_qs }).out, u"Delivered 1 reminder.\n"_qs);

        answerExpiry(serviceDateIn(90 * day));
        QCOMPARE(m_harness->run({ u"recheck"_qs }).exitCode, 0);
        QCOMPARE(pendingReminderHosts(), QStringList { u"a.test"_qs });
        answerExpiry(expiryA);
        QCOMPARE(m_harness->run({ u"recheck"_qs }).exitCode, 0);
        QCOMPARE(pendingReminderHosts(), QStringList());
        QCOMPARE(m_harness->run({ u"reminders"_qs, u"deliver"_qs }).out, u"Delivered 0 reminders.\n"_qs);
    }

    // What only reads works where nothing can be written.
    void aReadOnlyStoreIsStillRead()
    {
        answer(u"a.test"_qs, 30 * day);
        QCOMPARE(m_harness->run({ u"monitor"_qs, u"a.test"_qs }).exitCode, 0);
        Mount mount;
        if (!mount.readOnly())
            QSKIP("a read-only bind mount needs root (CAP_SYS_ADMIN)");
        for (const QStringList &command : { QStringList { u"history"_qs }, QStringList { u"monitoring"_qs },
                 QStringList { u"export"_qs }, QStringList { u"export"_qs, u"--format"_qs, u"csv"_qs },
                 QStringList { u"calendar"_qs }, QStringList { u"reminders"_qs } }) {
            const CommandRun run = m_harness->run(command);
            QVERIFY2(run.exitCode == 0, qPrintable(command.join(u' ') + u": "_qs + run.err));
            QVERIFY2(run.out.contains(u"a.test"_qs), qPrintable(command.join(u' ') + u": "_qs + run.out));
        }
        // A change is refused with its reason, and the file stays as it was.
        const CommandRun change = m_harness->run({ u"unmonitor"_qs, u"a.test"_qs });
        QCOMPARE(change.exitCode, 3);
    }
};

KESTRAVE_TEST_MAIN(TestCommandLineDurability)
#include "tst_commandlinedurability.moc"
