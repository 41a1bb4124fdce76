/*
 * Checks how service settings are resolved and saved. Each case builds a command line, may write a
 * settings file and the default local CA file, parses the arguments with the options from
 * ServiceSettingsOptions, and passes the parsed values to loadServiceSettings. settingsFor returns
 * either the chosen settings or one error text, whichever of the parser or the loader refused.
 * Precedence cases compare three resolved fields, and refusal cases compare the exact message.
 * init deletes the settings file and the default local CA before every test, so no case sees
 * another's files. The save tests call saveCheckServiceUrl, then reload through settingsFor to see
 * what a later start would pick up.
 */
#include <core/ServiceSettings.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPki.h>
#include <tests/support/TestPlaces.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

// Which service and CA a process uses: its options, then the settings file in the XDG config
// folder, then the defaults (the stand-in service on loopback, the local CA in the XDG data
// folder when it exists).
class TestServiceSettings : public QObject
{
    Q_OBJECT

private:
    // Supplies the CA certificate PEM that initTestCase writes to ca.pem and that precedence
    // writes to the default local CA path, so both files hold a real certificate.
    TestPki m_pki;
    // Holds the test's own files for the life of the test object, so the paths from caFile and the
    // other helpers stay valid in every slot.
    QTemporaryDir m_files;

    QString caFile() const { return m_files.filePath(u"ca.pem"_qs); }
    // Written with plain text, so the file exists and can be read but holds no PEM certificate.
    // savingWhereNothingCanBeWrittenIsReported also uses it as a parent folder that cannot be one.
    QString noCertificateFile() const { return m_files.filePath(u"notes.txt"_qs); }
    // Never written, so reading it fails with the system's no-such-file reason.
    QString missingFile() const { return m_files.filePath(u"missing.pem"_qs); }

    // "$CA", "$NOCERT", "$MISSING" and "$LOCALCA" stand for the test's files.
    QString withFiles(QString text) const
    {
        // Each token is replaced on the same string in turn; no other token contains "$CA", so the
        // order of the replacements does not change the result.
        return text.replace(u"$CA"_qs, caFile())
            .replace(u"$NOCERT"_qs, noCertificateFile())
            .replace(u"$MISSING"_qs, missingFile())
            .replace(u"$LOCALCA"_qs, defaultLocalCaFile());
    }

    // Returns the parser's error text when the command line itself is malformed, such as an option
    // without its value. Otherwise it returns whatever loadServiceSettings gives for the parsed
    // values: settings or its own error text.
    std::variant<ServiceSettings, QString> settingsFor(const QStringList &arguments)
    {
        QCommandLineParser parser;
        // Built from parser before parse is called, so its options are known when the arguments
        // are read; values() then reads the parsed result.
        const ServiceSettingsOptions options(parser);
        // QCommandLineParser::parse takes the first entry as the program name, so one is put in
        // front of the test's arguments.
        QStringList withProgram { u"kestrave"_qs };
        // Tokens are replaced inside each argument, so "--ca=$CA" reaches the parser with the real
        // path after the "=".
        for (const QString &argument : arguments)
            withProgram << withFiles(argument);
        if (!parser.parse(withProgram))
            return parser.errorText();
        return loadServiceSettings(options.values());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Written once for all cases; init never removes these two files.
        writeTestFile(caFile(), m_pki.ca().certificatePem);
        writeTestFile(noCertificateFile(), "not a certificate\n");
    }

    void init()
    {
        // Removes whatever a previous case wrote at the XDG paths; removing a file that is not
        // there just returns false.
        QFile::remove(settingsFilePath());
        QFile::remove(defaultLocalCaFile());
    }

    void filesAreInTheXdgFolders()
    {
        // The expected paths are built from the environment at run time. The settings file sits
        // under a capitalised folder in the config home, the CA under a lowercase folder in the
        // data home.
        QCOMPARE(settingsFilePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Kestrave/kestrave.conf"_qs);
        QCOMPARE(defaultLocalCaFile(), qEnvironmentVariable("XDG_DATA_HOME") + u"/kestrave/tls/ca.pem"_qs);
    }

    void precedence_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Rows that leave this empty run with no settings file at all.
        QTest::addColumn<QString>("settingsFile"); // empty: no file
        // When true, the CA PEM is written to the default local CA path before loading.
        QTest::addColumn<bool>("localCaExists");
        // check service URL, information pages URL, extra CA file
        QTest::addColumn<QStringList>("expected");

        // Expected when neither options nor file name a service; the pages URL then copies it.
        const QString loopback = u"https://localhost:8443"_qs;
        QTest::addRow("defaults") << QStringList() << QString() << false
                                  << QStringList { loopback, loopback, QString() };
        QTest::addRow("default local CA when it exists")
            << QStringList() << QString() << true << QStringList { loopback, loopback, u"$LOCALCA"_qs };
        // The file's url beats the loopback default and its ca beats the existing local CA. With
        // no pages-url key, the pages URL copies the service URL.
        QTest::addRow("file over defaults")
            << QStringList() << u"[service]\nurl=https://file.test:9443\nca=$CA\n"_qs << true
            << QStringList { u"https://file.test:9443"_qs, u"https://file.test:9443"_qs, u"$CA"_qs };
        // Both option forms are exercised: a separate value for --service and "=" for --ca. Each
        // option beats its file key, so the local CA named in the file is dropped.
        QTest::addRow("options over file")
            << QStringList { u"--service"_qs, u"https://option.test"_qs, u"--ca=$CA"_qs }
            << u"[service]\nurl=https://file.test\nca=$LOCALCA\n"_qs << true
            << QStringList { u"https://option.test"_qs, u"https://option.test"_qs, u"$CA"_qs };
        // Only the service URL is overridden; the pages-url from the file is kept instead of
        // following the option's service URL.
        QTest::addRow("pages of the file stay with another service")
            << QStringList { u"--service=https://option.test"_qs }
            << u"[service]\npages-url=https://pages.test\n"_qs << false
            << QStringList { u"https://option.test"_qs, u"https://pages.test"_qs, QString() };
        // An explicitly empty value differs from an absent one: it switches off the local CA even
        // though that file exists.
        QTest::addRow("empty CA option turns the local CA off")
            << QStringList { u"--ca="_qs } << QString() << true
            << QStringList { loopback, loopback, QString() };
        QTest::addRow("empty CA in the file turns the local CA off")
            << QStringList() << u"[service]\nca=\n"_qs << true
            << QStringList { loopback, loopback, QString() };
        QTest::addRow("path prefix kept, trailing slash dropped")
            << QStringList { u"--service"_qs, u"https://option.test:8443/checks/"_qs } << QString() << false
            << QStringList { u"https://option.test:8443/checks"_qs, u"https://option.test:8443/checks"_qs,
                   QString() };
        QTest::addRow("slash at the root dropped")
            << QStringList { u"--service"_qs, u"https://option.test/"_qs } << QString() << false
            << QStringList { u"https://option.test"_qs, u"https://option.test"_qs, QString() };
        // Keys outside the service group, here window/size, neither change the result nor make
        // loading fail.
        QTest::addRow("other keys of the file ignored")
            << QStringList() << u"[service]\nurl=https://file.test\n[window]\nsize=3\n"_qs << false
            << QStringList { u"https://file.test"_qs, u"https://file.test"_qs, QString() };
    }

    void precedence()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, settingsFile);
        QFETCH(bool, localCaExists);
        QFETCH(QStringList, expected);
        // An empty settingsFile means no file; init has already removed any file left by the last
        // row.
        if (!settingsFile.isEmpty())
            writeTestFile(settingsFilePath(), withFiles(settingsFile).toUtf8());
        if (localCaExists)
            writeTestFile(defaultLocalCaFile(), m_pki.ca().certificatePem);

        const auto settings = settingsFor(arguments);
        // A refused configuration fails the row with its message, so the broken case shows why.
        if (const auto *problem = std::get_if<QString>(&settings))
            QFAIL(qPrintable(*problem));
        const ServiceSettings chosen = std::get<ServiceSettings>(settings);
        // Compared as one list so a failure prints all three fields. Only the CA column can hold
        // tokens; the URL columns are compared as written.
        QCOMPARE((QStringList { chosen.checkServiceUrl, chosen.infoPagesUrl, chosen.extraCaFile }),
            (QStringList { expected[0], expected[1], withFiles(expected[2]) }));
    }

    // A value that cannot be used stops the start with one line that names where it was
    // given; a later source never stands in for it.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QString>("error");

        // Given with the first two option errors, so the refusal comes from the option even though
        // the file holds a valid https URL.
        const QString good = u"[service]\nurl=https://file.test\n"_qs;
        QTest::addRow("plain http") << QStringList { u"--service"_qs, u"http://option.test"_qs } << good
                                    << u"--service: \"http://option.test\" is not an https URL"_qs;
        QTest::addRow("no scheme") << QStringList {
            u"--service"_qs, u"option.test"_qs
        } << good << u"--service: \"option.test\" is not a URL (such as https://localhost:8443)"_qs;
        // An empty --service= value is refused like a value without a scheme. An empty --ca= is
        // accepted and means "no CA".
        QTest::addRow("empty") << QStringList { u"--service="_qs } << QString()
                               << u"--service: \"\" is not a URL (such as https://localhost:8443)"_qs;
        QTest::addRow("no host") << QStringList { u"--service"_qs, u"https://"_qs } << QString()
                                 << u"--service: \"https://\" names no host"_qs;
        // A bare trailing slash is accepted (see precedence), but a query is not, and neither is
        // user info in the next row.
        QTest::addRow("query")
            << QStringList { u"--service"_qs, u"https://option.test/?a=b"_qs } << QString()
            << u"--service: \"https://option.test/?a=b\" may have only a host, a port and a path"_qs;
        QTest::addRow("user info")
            << QStringList { u"--service"_qs, u"https://me:pw@option.test"_qs } << QString()
            << u"--service: \"https://me:pw@option.test\" may have only a host, a port and a path"_qs;
        // The newline in the argument shows as '?' in the message, so the error stays on one line;
        // refusals checks that no '\n' remains.
        QTest::addRow("line break stays on one line")
            << QStringList { u"--service"_qs, u"https://a.test\nb"_qs } << QString()
            << u"--service: \"https://a.test?b\" is not a URL (such as https://localhost:8443)"_qs;
        // The message ends with the system's reason for the failed open.
        QTest::addRow("missing CA") << QStringList {
            u"--ca"_qs, u"$MISSING"_qs
        } << QString() << u"--ca: cannot read the CA file \"$MISSING\": No such file or directory"_qs;
        QTest::addRow("CA without a certificate") << QStringList { u"--ca"_qs, u"$NOCERT"_qs } << QString()
                                                  << u"--ca: no PEM certificate in \"$NOCERT\""_qs;
        // Errors from the file name the key as group/key and give the file's full path, instead of
        // an option name.
        QTest::addRow("bad URL in the file")
            << QStringList() << u"[service]\nurl=ftp://file.test\n"_qs
            << u"service/url in %1: \"ftp://file.test\" is not an https URL"_qs.arg(settingsFilePath());
        // The option supplies a good service URL, yet the file's malformed pages-url still refuses
        // the start.
        QTest::addRow("bad pages URL in the file")
            << QStringList { u"--service"_qs, u"https://option.test"_qs }
            << u"[service]\npages-url=https//pages.test\n"_qs
            << u"service/pages-url in %1: \"https//pages.test\" is not a URL (such as https://localhost:8443)"_qs
                   .arg(settingsFilePath());
        QTest::addRow("missing CA in the file")
            << QStringList() << u"[service]\nca=$MISSING\n"_qs
            << u"service/ca in %1: cannot read the CA file \"$MISSING\": No such file or directory"_qs.arg(
                   settingsFilePath());
        // This refusal comes from QCommandLineParser, not from the loader, and uses the parser's
        // wording.
        QTest::addRow("option without its value")
            << QStringList { u"--service"_qs } << QString() << u"Missing value after '--service'."_qs;
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, settingsFile);
        QFETCH(QString, error);
        if (!settingsFile.isEmpty())
            writeTestFile(settingsFilePath(), withFiles(settingsFile).toUtf8());

        const auto settings = settingsFor(arguments);
        // Every row must be refused; checking the alternative first keeps std::get from throwing.
        QVERIFY(std::holds_alternative<QString>(settings));
        QCOMPARE(std::get<QString>(settings), withFiles(error));
        // Single-line messages are checked for every row, including the parser's own.
        QVERIFY(!std::get<QString>(settings).contains(u'\n'));
    }

    void unreadableSettingsFileIsReported()
    {
        // Root opens files whatever their mode, so the read would succeed and no error would come
        // back.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        writeTestFile(settingsFilePath(), "[service]\nurl=https://file.test\n");
        // Leaves only the owner's write bit, so opening the file for reading fails.
        QFile::setPermissions(settingsFilePath(), QFileDevice::WriteOwner);
        const auto settings = settingsFor({});
        QVERIFY(std::holds_alternative<QString>(settings));
        // Only the start is compared, as the rest of the message carries the path and the system's
        // reason.
        QVERIFY(std::get<QString>(settings).startsWith(u"cannot read the settings file"_qs));
    }

    void savingTheServiceKeepsTheOtherKeys()
    {
        writeTestFile(
            settingsFilePath(), withFiles(u"[service]\npages-url=https://pages.test\nca=$CA\n"_qs).toUtf8());
        // std::nullopt means the save worked; a failure would return the error text.
        QCOMPARE(saveCheckServiceUrl(settingsFilePath(), u"https://saved.test:9443"_qs), std::nullopt);

        // Reloading shows the saved URL in use, while the pages-url and ca keys written before the
        // save are still there.
        const auto settings = settingsFor({});
        QVERIFY(std::holds_alternative<ServiceSettings>(settings));
        const ServiceSettings chosen = std::get<ServiceSettings>(settings);
        QCOMPARE(chosen.checkServiceUrl, u"https://saved.test:9443"_qs);
        QCOMPARE(chosen.infoPagesUrl, u"https://pages.test"_qs);
        QCOMPARE(chosen.extraCaFile, caFile());
    }

    void savingMakesTheFolder()
    {
        // Removes the whole settings folder, so the save has to create the missing directories
        // first.
        QDir(QFileInfo(settingsFilePath()).path()).removeRecursively();
        QCOMPARE(saveCheckServiceUrl(settingsFilePath(), u"https://saved.test"_qs), std::nullopt);
        QVERIFY(QFile::exists(settingsFilePath()));
    }

    void savingWhereNothingCanBeWrittenIsReported()
    {
        // The parent named in this path is a plain file, so neither the folder nor the settings
        // file can be created.
        const QString path = noCertificateFile() + u"/kestrave.conf"_qs; // under a plain file
        const auto problem = saveCheckServiceUrl(path, u"https://saved.test"_qs);
        QVERIFY(problem);
        // The message names the full path that was passed in.
        QCOMPARE(*problem, u"cannot write the settings file \"%1\""_qs.arg(path));
    }
};

KESTRAVE_TEST_MAIN(TestServiceSettings)
#include "tst_servicesettings.moc"
