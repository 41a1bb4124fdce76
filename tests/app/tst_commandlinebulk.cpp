// Many hosts at once: monitoring a file of hosts, moving the monitored hosts out and back in
// as JSON or CSV, and their expiries as a calendar file.
#include <tests/app/CommandLineTestSupport.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/SqlFile.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPlaces.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Seconds in a day, for expiries given relative to now.
constexpr qint64 day = 86400;

QString serviceDateIn(qint64 seconds)
{
    // Now in UTC moved by seconds, negative for the past, in the form the check service writes its
    // dates.
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(u"yyyy-MM-dd HH:mm:ss'Z'"_qs);
}

// The columns an import needs, in this order, each line ended by CRLF.
const QByteArray csvHeader
    = "host_name,issuer,issued_on,expires_on,last_checked,is_checked,is_monitoring,is_valid_certificate\r\n";
// An export also tells how each host's latest re-check went; an import takes it or not.
const QByteArray exportedCsvHeader
    = "host_name,issuer,issued_on,expires_on,last_checked,is_checked,is_monitoring,"
      "is_valid_certificate,answering,unanswered_since,last_error\r\n";

// One event or alarm of a calendar file: its properties by name, values still escaped.
using CalendarComponent = QMap<QString, QString>;

struct ParsedCalendar
{
    // Every VEVENT, in file order.
    QList<CalendarComponent> events;
    // Every VALARM, in file order, whatever event holds it; alarms[i] belongs to events[i] only
    // while each event has exactly one alarm.
    QList<CalendarComponent> alarms;
    // Physical lines that continued the line before them.
    qsizetype foldedLines = 0;
};

// Reads a calendar as a calendar program does: checks the line ends and lengths, unfolds,
// then collects the properties of each VEVENT and VALARM.
ParsedCalendar parseCalendar(const QByteArray &text)
{
    ParsedCalendar calendar;
    // The checks run in a lambda because QVERIFY returns from the function it is in, which must
    // return void; after a failure the calendar is returned as far as it got, and the caller
    // checks QTest::currentTestFailed.
    [&] {
        QVERIFY(text.endsWith("\r\n"));
        // A text ending in \r\n splits into its lines plus one empty piece after the last \n,
        // which removeLast drops.
        QList<QByteArray> physical = text.split('\n');
        physical.removeLast();
        QList<QByteArray> lines;
        for (const QByteArray &line : physical) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            const QByteArray content = line.chopped(1);
            // At most 75 octets, counted before decoding, so a line with two-octet letters holds
            // fewer characters.
            QVERIFY2(content.size() <= 75, content.constData());
            // Folding never cuts a character in two.
            QStringDecoder utf8(QStringDecoder::Utf8);
            utf8.decode(content);
            QVERIFY2(!utf8.hasError(), content.constData());
            // A line starting with a space continues the one before, with that space removed.
            if (content.startsWith(' ')) {
                // A continuation with no line before it is a broken file.
                QVERIFY(!lines.isEmpty());
                lines.last() += content.mid(1);
                ++calendar.foldedLines;
            } else {
                lines << content;
            }
        }
        QCOMPARE(lines.first(), QByteArray("BEGIN:VCALENDAR"));
        QCOMPARE(lines.last(), QByteArray("END:VCALENDAR"));
        QVERIFY(lines.contains("VERSION:2.0"));
        CalendarComponent *current = nullptr;
        for (const QByteArray &line : lines) {
            const QString unfolded = QString::fromUtf8(line);
            if (unfolded == u"BEGIN:VEVENT") {
                calendar.events << CalendarComponent();
                current = &calendar.events.last();
            } else if (unfolded == u"BEGIN:VALARM") {
                calendar.alarms << CalendarComponent();
                current = &calendar.alarms.last();
            } else if (unfolded.startsWith(u"END:")) {
                // A VALARM sits inside its VEVENT, so its end returns to that event; any other END
                // leaves no component open.
                current = unfolded == u"END:VALARM" ? &calendar.events.last() : nullptr;
            } else if (current) {
                // Split at the first colon only, so values keep their own colons; a name with
                // parameters keeps them in its key.
                const qsizetype colon = unfolded.indexOf(u':');
                current->insert(unfolded.left(colon), unfolded.mid(colon + 1));
            }
        }
    }();
    return calendar;
}

QString unescapedText(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Copies every character except a backslash with a character after it; a lone backslash at
        // the very end is kept.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        // \n or \N becomes a line break; any other escaped character, such as a comma, semicolon
        // or backslash, stands for itself, so "Acme\, Inc." gives "Acme, Inc.".
        text += next == u'n' || next == u'N' ? QChar(u'\n') : next;
    }
    return text;
}

QString icalDate(const QString &serviceDate)
{
    // From the service's form yyyy-MM-dd HH:mm:ss'Z' to the calendar's yyyyMMdd'T'HHmmss'Z', with
    // no separators and a T between date and time.
    return QDateTime::fromString(serviceDate, u"yyyy-MM-dd HH:mm:ss'Z'"_qs)
        .toString(u"yyyyMMdd'T'HHmmss'Z'"_qs);
}

} // namespace

class TestCommandLineBulk : public QObject
{
    Q_OBJECT

private:
    // Made new in init for every test, so each test has its own canned service and replies.
    std::unique_ptr<CommandLineHarness> m_harness;
    // Files the test writes for the command to read, removed in cleanup.
    std::unique_ptr<QTemporaryDir> m_files;

    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_files->filePath(name));
        // A file that cannot be written in full ends the whole test run, not only this test.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    void answerMonitored(
        const QString &host, qint64 expiresInSeconds, const QString &issuer = u"Test Issuer"_qs)
    {
        // A complete answer for host: its name, the issuer, a fixed issue date, the expiry
        // relative to now and the fixed fields after it, joined by |||.
        m_harness->answer(host,
            (host + u"|||"_qs + issuer + u"|||2026-01-01 00:00:00Z|||"_qs + serviceDateIn(expiresInSeconds)
                + u"|||10|||1|||1|||1"_qs)
                .toUtf8());
    }

    void monitor(const QString &host, qint64 expiresInSeconds)
    {
        answerMonitored(host, expiresInSeconds);
        // Fails the test unless monitoring ended with exit code 0.
        const CommandRun run = m_harness->run({ u"monitor"_qs, host });
        QCOMPARE(run.exitCode, 0);
    }

    QJsonArray pendingReminders()
    {
        // A run that prints no JSON object gives an empty array here, not a failure.
        return QJsonDocument::fromJson(m_harness->run({ u"reminders"_qs, u"--json"_qs }).out.toUtf8())
            .object()
            .value(u"pending"_qs)
            .toArray();
    }

    QStringList pendingReminderHosts()
    {
        QStringList hosts;
        for (const QJsonValue &pending : pendingReminders())
            hosts << pending.toObject().value(u"host"_qs).toString();
        // Sorted, so comparisons do not depend on the order the reminders are listed in.
        hosts.sort();
        return hosts;
    }

    QString exported(const QString &format)
    {
        const CommandRun run = m_harness->run({ u"export"_qs, u"--format"_qs, format });
        // The error output is only logged; the caller still gets standard output, empty or not, to
        // compare.
        if (run.exitCode != 0)
            qWarning() << run.err;
        return run.out;
    }

private Q_SLOTS:
    void init()
    {
        // The store of any earlier test is removed before the harness starts, so each test begins
        // with no records.
        removeStoreFiles(CommandLineHarness::storePath());
        m_harness = std::make_unique<CommandLineHarness>();
        m_files = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The harness goes first, stopping its service, then the files.
        m_harness.reset();
        m_files.reset();
    }

    void monitorFromAFileChecksEachHostOnceAndNamesTheFailures()
    {
        answerMonitored(u"a.test"_qs, 10 * day);
        answerMonitored(u"b.test"_qs, 20 * day);
        m_harness->answer(u"refused.test"_qs, "Connection refused by the host.");
        // silent.test gets a reply that never comes, so only --timeout ends its check.
        m_harness->server().setReply(m_harness->checkTarget(u"silent.test"_qs), CannedReply::hang());
        const QString file = writeFile(u"hosts.txt"_qs,
            "# our fleet\n"
            "a.test\n"
            "  b.test   # the second one\r\n"
            "\n"
            "refused.test\n"
            "a.test\n"
            "silent.test\n");

        const CommandRun run
            = m_harness->run({ u"monitor"_qs, u"--from"_qs, file, u"--timeout"_qs, u"2"_qs });
        // Exit code 2: some hosts were monitored and some failed.
        QCOMPARE(run.exitCode, 2);
        const QStringList out = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 3);
        QVERIFY2(out[0].startsWith(u"Monitoring a.test. Reminder due "_qs), qPrintable(run.out));
        QVERIFY2(out[1].startsWith(u"Monitoring b.test. Reminder due "_qs), qPrintable(run.out));
        QCOMPARE(out[2], u"2 of 4 hosts monitored."_qs);
        QCOMPARE(run.errorLines(),
            QStringList(
                { u"kestrave: line 6: a.test repeats line 2; checked once"_qs, u"kestrave: 2 of 4 failed:"_qs,
                    u"kestrave: line 5: refused.test: Connection refused by the host."_qs,
                    u"kestrave: line 7: silent.test: no answer from the check service"_qs }));
        // The repeated host was asked for only once.
        QCOMPARE(m_harness->server().receivedTargets().count(m_harness->checkTarget(u"a.test"_qs)), 1);
        QCOMPARE(pendingReminderHosts(), QStringList({ u"a.test"_qs, u"b.test"_qs }));

        // A second run finds them monitored.
        const CommandRun again
            = m_harness->run({ u"monitor"_qs, u"--from"_qs, writeFile(u"two.txt"_qs, "a.test\nb.test\n") });
        // Hosts already monitored count as monitored, and the pending reminders stay the same.
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out,
            u"a.test is already monitored.\nb.test is already monitored.\n2 of 2 hosts monitored.\n"_qs);
        QCOMPARE(again.err, QString());
        QCOMPARE(pendingReminderHosts(), QStringList({ u"a.test"_qs, u"b.test"_qs }));
        SqlFile store(CommandLineHarness::storePath());
        // Still two monitoring records in all: the second run added none.
        QCOMPARE(store.value(u"SELECT count(*) FROM CheckedHost WHERE is_monitoring"_qs).toInt(), 2);
    }

    void monitorReadsStandardInput()
    {
        answerMonitored(u"a.test"_qs, 10 * day);
        // "-" as the file reads the host list from standard input.
        const CommandRun run = m_harness->runWithInput({ u"monitor"_qs, u"--from"_qs, u"-"_qs }, "a.test\n");
        QCOMPARE(run.exitCode, 0);
        // The singular, host, for a count of one.
        QVERIFY2(run.out.endsWith(u"1 of 1 host monitored.\n"_qs), qPrintable(run.out));
        QCOMPARE(pendingReminderHosts(), QStringList { u"a.test"_qs });
    }

    void progressShowsOnATerminalOnly()
    {
        answerMonitored(u"a.test"_qs, 10 * day);
        answerMonitored(u"b.test"_qs, 10 * day);
        const QString file = writeFile(u"hosts.txt"_qs, "a.test\nb.test\n");
        const CommandRun onTerminal = m_harness->runOnTerminal({ u"monitor"_qs, u"--from"_qs, file });
        QCOMPARE(onTerminal.exitCode, 0);
        // \r and ESC [2K return to the start of the line and clear it, so each progress line
        // overwrites the one before; out is what the terminal got.
        QVERIFY2(onTerminal.out.contains(u"\r\x1b[2KMonitoring 2 hosts: 2 done, 0 failed"_qs),
            qPrintable(onTerminal.out));
        QVERIFY(onTerminal.out.contains(u"2 of 2 hosts monitored."_qs));

        // Through pipes neither stream is a terminal: no progress, and nothing at all on standard
        // error.
        const CommandRun piped = m_harness->run({ u"monitor"_qs, u"--from"_qs, file });
        QCOMPARE(piped.exitCode, 0);
        QCOMPARE(piped.err, QString());
        QVERIFY(!piped.out.contains(u'\x1b'));
    }

    void badInputIsNamedAndChangesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("errors");

        // $FILE and $DIR are replaced in the test body by the written file's path and the
        // temporary folder.
        const QStringList monitorFile { u"monitor"_qs, u"--from"_qs, u"$FILE"_qs };
        const QStringList importFile { u"import"_qs, u"$FILE"_qs };
        const QString nothingImported = u"kestrave: nothing was imported: the file has 1 problem"_qs;
        // One valid CSV record of a.test, so rows with errors can mix bad lines with good ones.
        const QByteArray good = "a.test,Issuer,2026-01-01T00:00:00.000Z,2027-01-01T00:00:00.000Z,"
                                "2026-06-01T00:00:00.000Z,true,true,true\r\n";

        // A null content, QByteArray(), means no file is written, so the named file is missing.
        QTest::addRow("missing file")
            << QStringList { u"monitor"_qs, u"--from"_qs, u"$DIR/none.txt"_qs } << QByteArray()
            << QStringList { u"kestrave: cannot read $DIR/none.txt: No such file or directory"_qs };
        QTest::addRow("import of a missing file")
            << QStringList { u"import"_qs, u"$DIR/none.csv"_qs } << QByteArray()
            << QStringList { u"kestrave: cannot read $DIR/none.csv: No such file or directory"_qs };
        // The second line holds bytes that are not valid UTF-8, so the whole file is refused.
        QTest::addRow("not UTF-8") << monitorFile << QByteArray("a.test\n\xff\xfe\n")
                                   << QStringList { u"kestrave: cannot read $FILE: it is not UTF-8 text"_qs };
        // Six lines: four malformed, one good and one holding only a note; the note is not counted
        // among lines without a host name, and a.test is not checked either, as any bad line stops
        // the run.
        QTest::addRow("malformed lines")
            << monitorFile
            << QByteArray("a.test\nhttps://b.test/\nc.test/status\nd test # two\n   # only a note\n"
                          "e.test,f.test\n")
            << QStringList { u"kestrave: line 2: \"https://b.test/\" is a URL; give the host name alone"_qs,
                   u"kestrave: line 3: \"c.test/status\" has a path; give the host name alone"_qs,
                   u"kestrave: line 4: \"d test\" has a space inside; give one host name a line"_qs,
                   u"kestrave: line 6: \"e.test,f.test\" has the character ',', which no host name has"_qs,
                   u"kestrave: nothing was checked: 4 lines in $FILE hold no host name"_qs };
        QTest::addRow("one malformed line")
            << monitorFile << QByteArray("a.test\nb test\n")
            << QStringList { u"kestrave: line 2: \"b test\" has a space inside; give one host name a line"_qs,
                   u"kestrave: nothing was checked: 1 line in $FILE holds no host name"_qs };

        QTest::addRow("CSV: unclosed quote")
            << importFile << QByteArray(csvHeader + good + "\"b.test,Issuer\r\n")
            << QStringList { u"kestrave: line 3: a quoted field that starts on this line never closes"_qs,
                   nothingImported };
        QTest::addRow("CSV: stray quote")
            << importFile << QByteArray(csvHeader + "b\"c.test,,,,,true,false,true\r\n")
            << QStringList {
                   u"kestrave: line 2: a double quote inside a field that does not start with one"_qs,
                   nothingImported
               };
        QTest::addRow("CSV: missing column")
            << importFile << QByteArray("host_name,issuer\r\na.test,x\r\n")
            << QStringList { u"kestrave: line 1: the header needs the column \"issued_on\" once"_qs,
                   u"kestrave: line 1: the header needs the column \"expires_on\" once"_qs,
                   u"kestrave: line 1: the header needs the column \"last_checked\" once"_qs,
                   u"kestrave: line 1: the header needs the column \"is_checked\" once"_qs,
                   u"kestrave: line 1: the header needs the column \"is_monitoring\" once"_qs,
                   u"kestrave: line 1: the header needs the column \"is_valid_certificate\" once"_qs,
                   u"kestrave: nothing was imported: the file has 6 problems"_qs };
        QTest::addRow("CSV: bad values, each named")
            << importFile
            << QByteArray(csvHeader + good + "b.test,,2026-13-01,2027-01-01T00:00:00Z,,true,true,true\r\n"
                   + "c.test,,,2027-01-01T00:00:00,,true,true,true\r\n" + "d.test,,,,,yes,false,true\r\n"
                   + "e.test,,,,,false,true,true\r\n" + "f.test,,,,,false,false,true\r\n" + "g.test,,\r\n"
                   + "h.test/x,,,,,true,false,true\r\n" + good)
            << QStringList {
                   u"kestrave: line 3: issued_on \"2026-13-01\" is not an ISO 8601 date and time with a zone "
                   "(as 2027-03-01T12:00:00.000Z)"_qs,
                   u"kestrave: line 4: expires_on \"2027-01-01T00:00:00\" is not an ISO 8601 date and time "
                   "with a zone (as 2027-03-01T12:00:00.000Z)"_qs,
                   u"kestrave: line 5: is_checked is \"yes\"; it takes true or false"_qs,
                   u"kestrave: line 6: e.test is monitored but has no expires_on"_qs,
                   u"kestrave: line 7: f.test is in neither list (is_checked and is_monitoring are both false)"_qs,
                   u"kestrave: line 8: 3 fields where the header has 8"_qs,
                   u"kestrave: line 9: \"h.test/x\" has a path; give the host name alone"_qs,
                   u"kestrave: line 10: a.test is already listed at line 2"_qs,
                   u"kestrave: nothing was imported: the file has 8 problems"_qs,
               };
        // QByteArray("") is empty but not null, so an empty file is written, unlike the
        // missing-file rows.
        QTest::addRow("empty file") << importFile << QByteArray("")
                                    << QStringList { u"kestrave: the CSV has no header line"_qs,
                                           nothingImported };
        QTest::addRow("JSON: syntax")
            << importFile << QByteArray("[\n  {\"host_name\": \"a.test\",\n  \"issuer\" \"x\"}\n]\n")
            << QStringList { u"kestrave: line 3: not JSON: missing name separator"_qs, nothingImported };
        QTest::addRow("JSON: not an array")
            << importFile << QByteArray("{\"host_name\": \"a.test\"}")
            << QStringList { u"kestrave: the JSON is not an array of host records"_qs, nothingImported };
        // A valid record; the next row's copies change it to give each kind of problem.
        const QByteArray record = R"({"host_name": "a.test", "issuer": "I", "issued_on": null,
            "expires_on": "2027-01-01T00:00:00.000Z", "last_checked": null, "is_checked": true,
            "is_monitoring": true, "is_valid_certificate": true})";
        // Record 2 quotes the two true values followed by a comma, is_checked and is_monitoring,
        // while is_valid_certificate ends the object and stays; record 3 renames issuer, giving a
        // missing key and an unknown one; record 5 repeats record 1.
        QTest::addRow("JSON: bad records")
            << QStringList { u"import"_qs, u"$DIR/hosts.json"_qs }
            << QByteArray("[" + record + ",\n" + QByteArray(record).replace("true,", "\"true\",") + ",\n"
                   + QByteArray(record).replace("\"issuer\"", "\"issuer_name\"") + ",\n" + "7,\n" + record
                   + "]")
            << QStringList { u"kestrave: record 2: \"is_checked\" must be true or false"_qs,
                   u"kestrave: record 2: \"is_monitoring\" must be true or false"_qs,
                   u"kestrave: record 3: \"issuer\" is missing"_qs,
                   u"kestrave: record 3: unknown key \"issuer_name\""_qs,
                   u"kestrave: record 4: not an object"_qs,
                   u"kestrave: record 5: a.test is already listed at record 1"_qs,
                   u"kestrave: nothing was imported: the file has 6 problems"_qs };
    }

    void badInputIsNamedAndChangesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, errors);
        // One monitored host first, so the test can show that refused input keeps it.
        monitor(u"kept.test"_qs, 30 * day);
        // The store's bytes and the request count before the run, to show afterwards that nothing
        // was written or asked.
        const QByteArray stored = fileBytes(CommandLineHarness::storePath());
        const qsizetype requests = m_harness->server().receivedTargets().size();
        // Only the bad-records row names hosts.json; every other row, the CSV ones too, writes
        // hosts.txt.
        const QString file = arguments.contains(u"$DIR/hosts.json"_qs) ? u"hosts.json"_qs : u"hosts.txt"_qs;
        if (!content.isNull())
            writeFile(file, content);
        // Takes the text by value, as replace changes it in place.
        const auto placed = [&](QString text) {
            return text.replace(u"$FILE"_qs, m_files->filePath(file)).replace(u"$DIR"_qs, m_files->path());
        };
        QStringList withPlaces;
        for (const QString &argument : arguments)
            withPlaces << placed(argument);
        QStringList expected;
        for (const QString &error : errors)
            expected << placed(error);

        const CommandRun run = m_harness->run(withPlaces);
        QCOMPARE(run.errorLines(), expected);
        // Exit code 65 for every bad input, with nothing on standard output.
        QCOMPARE(run.exitCode, 65);
        QCOMPARE(run.out, QString());
        // No check request was sent, not even for the good lines.
        QCOMPARE(m_harness->server().receivedTargets().size(), requests);
        QCOMPARE(fileBytes(CommandLineHarness::storePath()), stored);
        QCOMPARE(pendingReminderHosts(), QStringList { u"kept.test"_qs });
    }

    void aLockedStoreTakesNoImport()
    {
        monitor(u"kept.test"_qs, 30 * day);
        const QString file = writeFile(u"hosts.csv"_qs,
            csvHeader + "new.test,I,,2027-01-01T00:00:00.000Z,2026-06-01T00:00:00.000Z,true,true,true\r\n");
        const QByteArray stored = fileBytes(CommandLineHarness::storePath());
        {
            SqlFile other(CommandLineHarness::storePath());
            // BEGIN IMMEDIATE takes SQLite's write lock at once and holds it until the ROLLBACK,
            // so the import finds the store locked.
            QVERIFY(other.exec(u"BEGIN IMMEDIATE"_qs));
            const CommandRun run = m_harness->run({ u"import"_qs, file });
            // Exit code 3 for a store in use by another process.
            QCOMPARE(run.exitCode, 3);
            QCOMPARE(run.errorLines(),
                QStringList { u"kestrave: the store is in use by another process; nothing was changed. "
                              "Try again in a moment."_qs });
            // Released inside the block, and other closes at its end, so the later reads find the
            // store free.
            QVERIFY(other.exec(u"ROLLBACK"_qs));
        }
        QCOMPARE(fileBytes(CommandLineHarness::storePath()), stored);
        QCOMPARE(pendingReminderHosts(), QStringList { u"kept.test"_qs });
    }

    void exportThenImportGivesTheSameHostsBack_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addRow("json") << u"json"_qs;
        QTest::addRow("csv") << u"csv"_qs;
    }

    void exportThenImportGivesTheSameHostsBack()
    {
        QFETCH(QString, format);
        // Quotes and a comma in this issuer test CSV quoting; the line break in the other issuer
        // tests a quoted field across lines.
        answerMonitored(u"a.test"_qs, 10 * day, u"Acme \"Trust\", Inc."_qs);
        // -day: the certificate expired a day ago.
        answerMonitored(u"b.test"_qs, -day, u"Line one\nline two"_qs);
        QCOMPARE(m_harness->run({ u"monitor"_qs, u"a.test"_qs }).exitCode, 0);
        QCOMPARE(m_harness->run({ u"monitor"_qs, u"b.test"_qs }).exitCode, 0);
        // A check of a.test puts it in the history as well.
        QCOMPARE(m_harness->run({ u"check"_qs, u"a.test"_qs }).exitCode, 0);
        // The JSON export is the reference the re-import must give back exactly.
        const QString json = exported(u"json"_qs);
        const QString written = exported(format);
        QCOMPARE(QJsonDocument::fromJson(json.toUtf8()).array().size(), 2);
        if (format == u"csv") {
            QVERIFY(written.startsWith(QString::fromLatin1(exportedCsvHeader)));
            // In CSV a quoted field doubles each quote inside it.
            QVERIFY2(written.contains(u"a.test,\"Acme \"\"Trust\"\", Inc.\","_qs), qPrintable(written));
            QVERIFY2(written.contains(u"b.test,\"Line one\nline two\","_qs), qPrintable(written));
        }
        const QString file = writeFile(u"hosts."_qs + format, written.toUtf8());

        // Import into an empty store, then export again: the same JSON shows every field came
        // back.
        removeStoreFiles(CommandLineHarness::storePath());
        const CommandRun run = m_harness->run({ u"import"_qs, file });
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, u"Imported 2 hosts: 2 added, 0 updated, 0 unchanged.\n"_qs);
        QCOMPARE(exported(u"json"_qs), json);
        // The expired certificate gets no reminder, as when monitoring started.
        QCOMPARE(pendingReminderHosts(), QStringList { u"a.test"_qs });

        // Again, through standard input, where the content tells the format: nothing changes.
        const QByteArray stored = fileBytes(CommandLineHarness::storePath());
        // No format is named; the command takes it from the content.
        const CommandRun again = m_harness->runWithInput({ u"import"_qs, u"-"_qs }, written.toUtf8());
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out, u"Imported 2 hosts: 0 added, 0 updated, 2 unchanged.\n"_qs);
        // An import of what is already there leaves the store file byte for byte the same.
        QCOMPARE(fileBytes(CommandLineHarness::storePath()), stored);
    }

    void importKeepsWhatIsStoredAndTakesNewerChecks()
    {
        monitor(u"a.test"_qs, 30 * day);
        // The record as monitor stored it, to compare with after the older import.
        const QJsonObject stored
            = QJsonDocument::fromJson(exported(u"json"_qs).toUtf8()).array()[0].toObject();
        // An hour ahead, so this check is newer than the stored one.
        const QString later = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODateWithMs);
        // An expiry 90 days out, as a renewed certificate would have.
        const QString renewed = QDateTime::currentDateTimeUtc().addSecs(90 * day).toString(Qt::ISODateWithMs);
        // One CSV line: host, issuer Other CA, a fixed issue date, expiry, check time, the two
        // list flags, and a valid certificate.
        const auto record = [&](const QString &host, const QString &expires, const QString &checked,
                                bool inHistory, bool monitored) {
            return u"%1,Other CA,2026-01-01T00:00:00.000Z,%2,%3,%4,%5,true\r\n"_qs.arg(host, expires, checked,
                inHistory ? u"true"_qs : u"false"_qs, monitored ? u"true"_qs : u"false"_qs);
        };

        // An older check of a stored host, outside the history: the record keeps all it has.
        const QString older = record(u"a.test"_qs, renewed, u"2020-01-01T00:00:00.000Z"_qs, false, true)
            + record(u"h.test"_qs, QString(), u"2020-01-01T00:00:00.000Z"_qs, true, false);
        // The 2020 check of a.test is older than the stored one, so a.test is unchanged; h.test is
        // new and is added, in the history only and without an expiry.
        CommandRun run = m_harness->runWithInput({ u"import"_qs, u"-"_qs }, csvHeader + older.toUtf8());
        QCOMPARE(run.out, u"Imported 2 hosts: 1 added, 0 updated, 1 unchanged.\n"_qs);
        const QJsonArray afterOlder = QJsonDocument::fromJson(exported(u"json"_qs).toUtf8()).array();
        // Still one exported record: h.test, in the history only, is not in the export, yet the
        // history command lists it.
        QCOMPARE(afterOlder.size(), 1);
        QCOMPARE(afterOlder[0].toObject(), stored);
        QVERIFY(m_harness->run({ u"history"_qs }).out.contains(u"h.test"_qs));
        QCOMPARE(pendingReminderHosts(), QStringList { u"a.test"_qs });

        // A newer check brings the renewed certificate, and the reminder moves with it.
        const QString dueBefore = pendingReminders()[0].toObject().value(u"due"_qs).toString();
        // The same host with a newer check time and the renewed expiry: an update.
        run = m_harness->runWithInput({ u"import"_qs, u"-"_qs },
            csvHeader + record(u"a.test"_qs, renewed, later, false, true).toUtf8());
        QCOMPARE(run.out, u"Imported 1 host: 0 added, 1 updated, 0 unchanged.\n"_qs);
        const QJsonObject updated
            = QJsonDocument::fromJson(exported(u"json"_qs).toUtf8()).array()[0].toObject();
        // The newer check's values replace the stored ones.
        QCOMPARE(updated.value(u"expires_on"_qs).toString(), renewed);
        QCOMPARE(updated.value(u"issuer"_qs).toString(), u"Other CA"_qs);
        // is_checked stays true although the imported line gives false.
        QCOMPARE(updated.value(u"is_checked"_qs).toBool(), true);
        const QJsonArray reminders = pendingReminders();
        QCOMPARE(reminders.size(), 1);
        // The reminder's due time follows the new expiry.
        QVERIFY(reminders[0].toObject().value(u"due"_qs).toString() != dueBefore);
    }

    void theCalendarHasOneEventPerHostWithItsAlarm()
    {
        const QString plainExpiry = serviceDateIn(40 * day);
        // An issuer with a comma, a semicolon, a backslash and a line break, each of which
        // calendar text escapes.
        m_harness->answer(u"a.test"_qs,
            (u"a.test|||Acme, Inc.; Unit \\ One\nSecond line|||2026-01-01 00:00:00Z|||"_qs + plainExpiry
                + u"|||40|||1|||1|||1"_qs)
                .toUtf8());
        QCOMPARE(m_harness->run({ u"monitor"_qs, u"a.test"_qs }).exitCode, 0);
        // A name long enough to be folded, with letters of two octets each.
        const QString longHost = u"überprüfung-der-zertifikate-für-sehr-lange-namen.beispiel.test"_qs;
        const QString longExpiry = serviceDateIn(3 * day);
        // x.test's answer names the long host, so the record is stored under that name.
        m_harness->answer(u"x.test"_qs,
            (longHost + u"|||Test Issuer|||2026-01-01 00:00:00Z|||"_qs + longExpiry + u"|||3|||1|||1|||1"_qs)
                .toUtf8());
        QCOMPARE(m_harness->run({ u"monitor"_qs, u"x.test"_qs }).exitCode, 0);

        const CommandRun run = m_harness->run({ u"calendar"_qs });
        QCOMPARE(run.exitCode, 0);
        const ParsedCalendar calendar = parseCalendar(run.out.toUtf8());
        // parseCalendar cannot stop the test itself, so a failed check inside it is caught here.
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(calendar.events.size(), 2);
        QCOMPARE(calendar.alarms.size(), 2);
        // The long name needed at least one folded line.
        QVERIFY(calendar.foldedLines > 0);
        // Soonest expiry first, as the monitoring list.
        const CalendarComponent &soon = calendar.events[0];
        const CalendarComponent &later = calendar.events[1];
        // The 3-day expiry comes before the 40-day one.
        QCOMPARE(unescapedText(soon.value(u"SUMMARY"_qs)), u"Certificate expires: "_qs + longHost);
        QCOMPARE(soon.value(u"DTSTART"_qs), icalDate(longExpiry));
        QCOMPARE(later.value(u"DTSTART"_qs), icalDate(plainExpiry));
        // Still escaped: the first two pieces split at the written \n are the issuer's two lines,
        // with the comma, semicolon and backslash escaped.
        QCOMPARE(later.value(u"DESCRIPTION"_qs).section(u"\\n"_qs, 0, 1),
            u"Issuer: Acme\\, Inc.\\; Unit \\\\ One\\nSecond line"_qs);
        // Unescaped, the description is the issuer, the issue date and the expiry, each on its own
        // line, with the service's trailing Z written as UTC.
        QCOMPARE(unescapedText(later.value(u"DESCRIPTION"_qs)),
            u"Issuer: Acme, Inc.; Unit \\ One\nSecond line\nIssued on: 2026-01-01 00:00:00 UTC\nExpires on: "_qs
                + plainExpiry.chopped(1) + u" UTC"_qs);
        for (const CalendarComponent &event : calendar.events) {
            // DTSTAMP in UTC form: eight date digits, T, six time digits, Z.
            QVERIFY(QRegularExpression(u"^\\d{8}T\\d{6}Z$"_qs).match(event.value(u"DTSTAMP"_qs)).hasMatch());
            QVERIFY(!event.value(u"UID"_qs).isEmpty());
        }
        // Each event has its own UID.
        QVERIFY(soon.value(u"UID"_qs) != later.value(u"UID"_qs));
        for (const CalendarComponent &alarm : calendar.alarms) {
            QCOMPARE(alarm.value(u"ACTION"_qs), u"DISPLAY"_qs);
            // -P2D: each alarm fires two days before its event's start.
            QCOMPARE(alarm.value(u"TRIGGER"_qs), u"-P2D"_qs);
        }
        // alarms[1] is a.test's, as its event comes second.
        QCOMPARE(unescapedText(calendar.alarms[1].value(u"DESCRIPTION"_qs)),
            u"Certificate for 'a.test' expires soon. Renew it before it expires!"_qs);

        // A renewed certificate moves its event: same UID, new date. The other host's
        // certificate is not found this time, which changes nothing.
        m_harness->server().setDefaultReply(CannedReply::answer(200, QByteArray()));
        const QString renewedExpiry = serviceDateIn(400 * day);
        // The re-check asks with action=auto added; only a.test has an answer for that target,
        // with a later expiry.
        m_harness->server().setReply(u"/kestrave/app/checker.php?host=a.test&action=auto"_qs,
            CannedReply::answer(200,
                (u"a.test|||Acme|||2026-01-01 00:00:00Z|||"_qs + renewedExpiry + u"|||400|||1|||1|||1"_qs)
                    .toUtf8()));
        // The long name is asked under the name the service gave; the service did not answer
        // for it, which keeps its event.
        const CommandRun recheck = m_harness->run({ u"recheck"_qs });
        // Exit code 2: one host went unanswered.
        QCOMPARE(recheck.exitCode, 2);
        QVERIFY2(
            recheck.out.startsWith(u"Re-checked 2 monitored hosts: 1 with a certificate, 0 without, 1 not "
                                   "answered by the check service; 1 changed."_qs),
            qPrintable(recheck.out));
        const ParsedCalendar renewed = parseCalendar(m_harness->run({ u"calendar"_qs }).out.toUtf8());
        QCOMPARE(renewed.events.size(), 2);
        // a.test's event keeps its UID and moves to the new date.
        QCOMPARE(renewed.events[1].value(u"UID"_qs), later.value(u"UID"_qs));
        QCOMPARE(renewed.events[1].value(u"DTSTART"_qs), icalDate(renewedExpiry));
        // The unanswered host's event keeps its UID.
        QCOMPARE(renewed.events[0].value(u"UID"_qs), soon.value(u"UID"_qs));
    }

    void monitorFromAFileThroughTheRealService()
    {
        // This test runs the real service binary and the product binary, with a PKI of its own
        // instead of the harness's.
        TestPki pki;
        QTemporaryDir folder;
        const TestIdentity serviceIdentity = pki.issue(CertificateSpec {});
        const QString ca = writeTestFile(folder, u"ca.pem"_qs, pki.ca().certificatePem);
        QProcess service;
        // Port 0 lets the system choose a free port; listeningPort gives it, and on 0 the test
        // fails showing the service's log.
        service.start(QString::fromUtf8(KESTRAVE_SERVICE_BINARY),
            { u"--listen"_qs, u"127.0.0.1:0"_qs, u"--tls-cert"_qs,
                writeTestFile(folder, u"service.pem"_qs, serviceIdentity.certificatePem), u"--tls-key"_qs,
                writeTestFile(folder, u"service.key"_qs, serviceIdentity.keyPem), u"--trust-ca"_qs, ca });
        QByteArray log;
        const quint16 servicePort = listeningPort(service, log);
        QVERIFY2(servicePort != 0, log.constData());

        const TestIdentity valid = pki.issue(CertificateSpec {});
        CertificateSpec expiredSpec;
        // Valid from 40 to 10 days ago: already expired.
        expiredSpec.validFromSeconds = -40 * day;
        expiredSpec.validUntilSeconds = -10 * day;
        CannedHttpsServer validEndpoint(valid);
        CannedHttpsServer expiredEndpoint(pki.issue(expiredSpec));
        const QString validHost = u"localhost:%1"_qs.arg(validEndpoint.port());
        const QString expiredHost = u"localhost:%1"_qs.arg(expiredEndpoint.port());
        // A port nobody listens on, so its check is refused.
        const QString closedHost = u"localhost:%1"_qs.arg(closedPort());
        const QString file = writeFile(u"fleet.txt"_qs,
            (validHost + u"\n"_qs + expiredHost + u"   # expired\n"_qs + closedHost + u"\n"_qs).toUtf8());
        const auto kestrave = [&](QStringList arguments) {
            QProcess app;
            // Each run names the service address and its CA with --service and --ca.
            app.start(QString::fromUtf8(KESTRAVE_BINARY),
                arguments << u"--service"_qs << u"https://localhost:%1"_qs.arg(servicePort) << u"--ca"_qs
                          << ca);
            return waitForCommand(app);
        };

        const CommandRun run = kestrave({ u"monitor"_qs, u"--from"_qs, file });
        // 2 of 3 hosts monitored, so exit code 2.
        QCOMPARE(run.exitCode, 2);
        const QStringList out = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 3);
        QVERIFY2(out[0].startsWith(u"Monitoring %1. Reminder due "_qs.arg(validHost)), qPrintable(run.out));
        QCOMPARE(
            out[1], u"Monitoring %1. No reminder: the certificate has already expired."_qs.arg(expiredHost));
        QCOMPARE(out[2], u"2 of 3 hosts monitored."_qs);
        QCOMPARE(run.errorLines(),
            QStringList({ u"kestrave: 1 of 3 failed:"_qs,
                u"kestrave: line 3: %1: Connection refused by the host."_qs.arg(closedHost) }));

        const ParsedCalendar calendar = parseCalendar(kestrave({ u"calendar"_qs }).out.toUtf8());
        // Both monitored hosts have events; the expired one sorts first, so the valid host is
        // events[1].
        QCOMPARE(calendar.events.size(), 2);
        QCOMPARE(calendar.events[1].value(u"DTSTART"_qs),
            valid.certificate.expiryDate().toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_qs));
        QCOMPARE(
            unescapedText(calendar.events[1].value(u"SUMMARY"_qs)), u"Certificate expires: "_qs + validHost);
        // terminate, then wait, so the service is gone before the temporary folder is removed.
        service.terminate();
        QVERIFY(service.waitForFinished());
    }

    void anEmptyMonitoringListGivesAnEmptyCalendarAndExport()
    {
        const CommandRun calendar = m_harness->run({ u"calendar"_qs });
        QCOMPARE(calendar.exitCode, 0);
        // An empty list still gives a calendar that passes parseCalendar's checks.
        QCOMPARE(parseCalendar(calendar.out.toUtf8()).events.size(), 0);
        // The CSV export is the header line alone.
        QCOMPARE(exported(u"csv"_qs), QString::fromLatin1(exportedCsvHeader));
        QCOMPARE(QJsonDocument::fromJson(exported(u"json"_qs).toUtf8()).array(), QJsonArray());
        // An unknown format is named in the error.
        QCOMPARE(m_harness->run({ u"export"_qs, u"--format"_qs, u"xml"_qs }).errorLines(),
            QStringList { u"kestrave: --format takes json or csv, not \"xml\""_qs });
    }
};

KESTRAVE_TEST_MAIN(TestCommandLineBulk)
#include "tst_commandlinebulk.moc"
