/*
 * Runs the check service in-process and scrapes its Prometheus routes, /probe and /metrics,
 * against TLS endpoints that the tests start themselves. Each scrape is checked three ways: its
 * status and content type, promtool's view of the text, and the small Exposition parser. That
 * parser reads every sample and family type and keeps any line it cannot read, so that the test
 * fails. init starts a fresh service before every test function and data row, and cleanup drops
 * it; tests that need other settings replace it through startService. The probe's findings are
 * compared with the check route's pipe-separated answer for the same target, and the last test
 * runs the service program as a separate process.
 */
#include <core/CertificateDetails.h>
#include <core/CheckVerdict.h>
#include <service/CheckService.h>
#include <service/PrometheusText.h>
#include <tests/service/ServiceTestSupport.h>
#include <tests/support/TestMain.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace {

// Route of the check answer that the probe results are compared against.
const QByteArray checkPath = QByteArrayLiteral("/kestrave/app/checker.php");
// The content type every scrape must carry; version 0.0.4 names the Prometheus text exposition
// format.
const QByteArray prometheusType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");

// Both bounds are negative, -90 days and -1 day at 86400 seconds a day. The tables treat this as a
// certificate that has expired but is still trusted and issued for the host.
CertificateSpec expiredSpec()
{
    CertificateSpec spec;
    spec.validFromSeconds = -90 * 86400;
    spec.validUntilSeconds = -86400;
    return spec;
}

// Empties the IP list, so other.example is the only name in the certificate, and the rows expect
// host match 0.
CertificateSpec otherHostSpec()
{
    CertificateSpec spec;
    spec.commonName = u"other.example"_qs;
    spec.dnsNames = { spec.commonName };
    spec.ipAddresses = {};
    return spec;
}

// Texts that the probe must repeat word for word in its failure label.
const QString expiredReason = u"The certificate has expired."_qs;
const QString untrustedReason = u"This certificate looks self-signed."_qs;
const QString wrongHostReason = u"Installed certificate is not for this host."_qs;

// A scraped exposition: every sample by its name and labels as written ("name{a=\"b\"}"),
// and the type of every family. Lines it cannot read fail the test that parses it.
struct Exposition
{
    // Values keyed by the sample name with its labels exactly as written, so a lookup must use the
    // same label order and quoting.
    QMap<QString, double> samples;
    // Maps a family name to counter, gauge or histogram, as read from its TYPE line.
    QMap<QString, QString> types;
    QStringList unreadable;

    static Exposition parse(const QByteArray &text)
    {
        // Only these three types are accepted. A TYPE line with any other type starts with '#',
        // matches no pattern and ends up unreadable.
        static const QRegularExpression typeLine(uR"(^# TYPE (\w+) (counter|gauge|histogram)$)"_qs);
        static const QRegularExpression helpLine(uR"(^# HELP \w+ \S.*$)"_qs);
        // A sample is a name, optional {labels} and one value, with no timestamp. The greedy .*
        // lets label values hold spaces and braces.
        static const QRegularExpression sampleLine(uR"(^(\w+(?:\{.*\})?) (\S+)$)"_qs);
        Exposition exposition;
        // SkipEmptyParts drops the final newline and any blank lines.
        for (const QString &line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
            bool isNumber = false;
            if (const auto type = typeLine.match(line); type.hasMatch()) {
                exposition.types.insert(type.captured(1), type.captured(2));
            } else if (helpLine.match(line).hasMatch()) {
                continue;
            } else if (const auto sample = sampleLine.match(line); sample.hasMatch()) {
                const QString value = sample.captured(2);
                // A +Inf value is stored as infinity. Any other value must convert as a number, or
                // the whole line counts as unreadable.
                const double number = value == u"+Inf"_qs ? qInf() : value.toDouble(&isNumber);
                if (isNumber || value == u"+Inf"_qs)
                    exposition.samples.insert(sample.captured(1), number);
                else
                    exposition.unreadable << line;
            } else {
                exposition.unreadable << line;
            }
        }
        return exposition;
    }

    std::optional<double> value(const QString &sample) const
    {
        // A sample that is absent gives nullopt. Tests use this to check that a family was left
        // out, and a comparison with a number then fails.
        return samples.contains(sample) ? std::optional(samples.value(sample)) : std::nullopt;
    }

    // The failure reasons given, however many.
    QStringList failureReasons() const
    {
        // Matches only a sample whose single label is reason. The captured text keeps any escapes
        // exactly as written.
        static const QRegularExpression failure(uR"re(^kestrave_probe_failure_info\{reason="(.*)"\}$)re"_qs);
        QStringList reasons;
        for (auto sample = samples.cbegin(); sample != samples.cend(); ++sample)
            if (const auto match = failure.match(sample.key()); match.hasMatch())
                reasons << match.captured(1);
        return reasons;
    }
};

// What `promtool check metrics` says of an exposition; empty when it finds no fault. Its
// lint wants durations in seconds, but kestrave_cert_days_left is the name users know and
// ask for, in days: that one advice is let pass (promtool's exit code 3 means lint only,
// 1 a text it cannot read).
QString promtoolComplaints(const QByteArray &exposition)
{
    // promtool's exact lint line for the days gauge. Only this line is removed, so any other
    // advice still fails the test.
    static const QString daysAdvice
        = u"kestrave_cert_days_left use base unit \"seconds\" instead of \"days\""_qs;
    constexpr int lintOnly = 3;
    const QString promtool = QStandardPaths::findExecutable(u"promtool"_qs);
    if (promtool.isEmpty())
        return u"promtool is missing: install the Debian package prometheus (scripts/setup does)"_qs;
    QProcess check;
    check.start(promtool, { u"check"_qs, u"metrics"_qs });
    // The exposition goes in on stdin. Closing the write channel ends the input so promtool can
    // finish.
    check.write(exposition);
    check.closeWriteChannel();
    if (!check.waitForFinished(30'000))
        return u"promtool did not finish"_qs;
    // Standard output and standard error are read together, one complaint per line.
    QStringList complaints = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError())
                                 .split(u'\n', Qt::SkipEmptyParts);
    complaints.removeAll(daysAdvice);
    // Exit code 0 passes, and 3 passes only when the days advice was its sole output; other codes,
    // such as 1, are added to the complaints. Example: exit 3 with only the days line leaves the
    // list empty, and the function returns an empty string.
    if (check.exitCode() != 0 && (check.exitCode() != lintOnly || !complaints.isEmpty()))
        complaints << u"promtool exit code %1"_qs.arg(check.exitCode());
    return complaints.join(u'\n');
}

} // namespace

// Lets the probe table carry a TestIdentity in a data column.
Q_DECLARE_METATYPE(TestIdentity)

// The Prometheus routes of the check service, /probe and /metrics, against real TLS
// endpoints; their output goes through the parser here and through promtool.
class TestPrometheusEndpoints : public QObject
{
    Q_OBJECT

private:
    TestPki m_pki;
    CheckServiceSettings m_defaults;
    // Replaced for each test function and row by init and cleanup, so counters start at zero.
    std::unique_ptr<CheckService> m_service;

    // The new service is built from the defaults plus adjust, and the assignment then destroys the
    // one that was running.
    void startService(const std::function<void(CheckServiceSettings &)> &adjust = {})
    {
        m_service = startedService(m_defaults, adjust);
        QVERIFY(m_service);
    }

    // Connects over HTTPS and trusts only the test CA.
    RawResponse fetch(const QByteArray &target) const
    {
        return httpsGet(m_service->port(), m_pki.ca().certificate, target);
    }

    // Scrapes `target`, checks the reply's form and hands back what it says.
    Exposition scrape(const QByteArray &target) const
    {
        const RawResponse response = fetch(target);
        // The checks sit in lambdas that run at once, because a failing QCOMPARE returns from its
        // function and scrape must still return an Exposition. A failure still marks the test
        // failed.
        [&] {
            QCOMPARE(response.status, 200);
            QCOMPARE(response.headers.value("content-type"), prometheusType);
            QCOMPARE(promtoolComplaints(response.body), QString());
        }();
        const Exposition exposition = Exposition::parse(response.body);
        [&] {
            QCOMPARE(exposition.unreadable, QStringList());
            for (const QString &sample : exposition.samples.keys()) {
                // Histogram series carry _bucket, _sum or _count, so the suffix is stripped before
                // the TYPE lookup. For example, x_bucket{le="1"} is looked up as x. The second
                // lookup accepts a sample whose own family name ends in one of those suffixes.
                const QString family
                    = sample.section(u'{', 0, 0).remove(QRegularExpression(u"_(bucket|sum|count)$"_qs));
                QVERIFY2(exposition.types.contains(family)
                        || exposition.types.contains(sample.section(u'{', 0, 0)),
                    qPrintable(sample));
            }
        }();
        return exposition;
    }

    // Target text for a local endpoint, such as localhost:4433 for port 4433.
    static QByteArray hostOf(quint16 port) { return "localhost:" + QByteArray::number(port); }

    static QByteArray probeOf(const QByteArray &target) { return "/probe?target=" + target; }

private Q_SLOTS:
    // The settings, with a 1500 ms duration, are built once from the test CA; every service start
    // begins from this copy.
    void initTestCase() { m_defaults = localServiceSettings(m_pki, std::chrono::milliseconds(1500)); }

    void init() { startService(); }
    void cleanup() { m_service.reset(); }

    void probesACertificate_data()
    {
        QTest::addColumn<TestIdentity>("identity");
        // Expected 0/1 values of the three gauges, in the same order as the check answer's fields
        // 5 to 7.
        QTest::addColumn<QList<int>>("flags"); // not expired, trusted, issued for the host
        QTest::addColumn<QString>("reason");
        QTest::addRow("valid") << m_pki.issue({}) << QList<int> { 1, 1, 1 } << QString();
        QTest::addRow("expired") << m_pki.issue(expiredSpec()) << QList<int> { 0, 1, 1 } << expiredReason;
        QTest::addRow("wrong host") << m_pki.issue(otherHostSpec()) << QList<int> { 1, 1, 0 }
                                    << wrongHostReason;
        QTest::addRow("untrusted") << TestPki::selfSigned({}) << QList<int> { 1, 0, 1 } << untrustedReason;
        // Both flags are 0, but only the expiry reason is expected: a probe reports exactly one
        // failure reason.
        QTest::addRow("expired and untrusted")
            << TestPki::selfSigned(expiredSpec()) << QList<int> { 0, 0, 1 } << expiredReason;
        CertificateSpec noServerAuth;
        // The test CA issues it, but only for client authentication, so trust fails with the
        // verdict's own reason rather than the self-signed text.
        noServerAuth.extensions = { { "extendedKeyUsage", "clientAuth" } };
        QTest::addRow("untrusted, with the verdict's reason")
            << m_pki.issue(noServerAuth) << QList<int> { 1, 0, 1 }
            << u"The certificate is not meant for web servers (no serverAuth)."_qs;
    }

    void probesACertificate()
    {
        QFETCH(TestIdentity, identity);
        QFETCH(QList<int>, flags);
        QFETCH(QString, reason);
        // A TLS endpoint that presents this row's identity.
        HandshakeEndpoint endpoint(identity);
        const Exposition probe = scrape(probeOf(hostOf(endpoint.port())));

        // Success is 1 exactly when the row expects no failure reason.
        QCOMPARE(probe.value(u"kestrave_probe_success"_qs), reason.isEmpty() ? 1.0 : 0.0);
        // value_or(-1) makes an absent duration fail the check.
        QVERIFY(probe.value(u"kestrave_probe_duration_seconds"_qs).value_or(-1) >= 0);
        QCOMPARE(probe.failureReasons(), reason.isEmpty() ? QStringList() : QStringList { reason });
        // The dates, whatever failed.
        QCOMPARE(probe.value(u"kestrave_cert_not_before_timestamp_seconds"_qs),
            double(identity.certificate.effectiveDate().toSecsSinceEpoch()));
        const QDateTime expiry = identity.certificate.expiryDate();
        QCOMPARE(
            probe.value(u"kestrave_cert_not_after_timestamp_seconds"_qs), double(expiry.toSecsSinceEpoch()));
        QCOMPARE(probe.value(u"kestrave_cert_valid"_qs), double(flags[0]));
        QCOMPARE(probe.value(u"kestrave_cert_trusted"_qs), double(flags[1]));
        QCOMPARE(probe.value(u"kestrave_cert_host_match"_qs), double(flags[2]));

        // The same facts as the check answer.
        const QStringList fields
            = QString::fromUtf8(fetch(checkPath + "?host=" + hostOf(endpoint.port())).body).split(u"|||"_qs);
        // The check answer is fields joined by |||, with the trust reason last, so there are that
        // index plus one fields. Field 4 is the days left and fields 5 to 7 are the three flags.
        QCOMPARE(fields.size(), trustReasonField + 1);
        QCOMPARE(probe.value(u"kestrave_cert_days_left"_qs), fields[4].toDouble());
        QCOMPARE(fields.mid(5, 3),
            (QStringList {
                QString::number(flags[0]), QString::number(flags[1]), QString::number(flags[2]) }));
    }

    void probesATargetWithoutCertificate_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addRow("closed port") << QString(connectionRefusedMessage);
        QTest::addRow("silent host") << QString(timedOutMessage);
        QTest::addRow("no TLS") << QString(noTlsMessage);
        QTest::addRow("private target") << QString(localTargetRefusedMessage);
    }

    void probesATargetWithoutCertificate()
    {
        QFETCH(QString, reason);
        // Every row starts both endpoints; the map below picks the one that matches the row's
        // reason.
        SilentEndpoint silent;
        PlainTextEndpoint plain;
        const QMap<QString, QByteArray> targets {
            { QString(connectionRefusedMessage), hostOf(closedPort()) },
            { QString(timedOutMessage), hostOf(silent.port()) },
            { QString(noTlsMessage), hostOf(plain.port()) },
            { QString(localTargetRefusedMessage), QByteArray("192.168.1.1") },
        };
        // The private-address row needs local inspection off, so a second service replaces the one
        // that init started.
        if (reason == localTargetRefusedMessage)
            startService(
                [](CheckServiceSettings &settings) { settings.inspection.inspectLocalTargets = false; });
        const QByteArray target = targets.value(reason);

        const Exposition probe = scrape(probeOf(target));
        QCOMPARE(probe.value(u"kestrave_probe_success"_qs), 0.0);
        QCOMPARE(probe.failureReasons(), QStringList { reason });
        // Without a certificate, the date and flag gauges are left out rather than written as
        // zero.
        QVERIFY(!probe.value(u"kestrave_cert_not_after_timestamp_seconds"_qs));
        QVERIFY(!probe.value(u"kestrave_cert_valid"_qs));
        // The check answer gives the same reason.
        QCOMPARE(QString::fromUtf8(fetch(checkPath + "?host=" + target).body), reason);
    }

    void refusesProbesWithoutAUsableTarget_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("reason");
        QTest::addRow("no target") << QByteArray("/probe") << QString(noHostMessage);
        QTest::addRow("other parameter") << QByteArray("/probe?host=localhost") << QString(noHostMessage);
        QTest::addRow("empty target") << QByteArray("/probe?target=") << QString(noHostMessage);
        QTest::addRow("no name in text")
            << QByteArray("/probe?target=https%3A%2F%2F%2Fpath") << QString(noHostMessage);
        // %0A decodes to a line break, which no host text may contain.
        QTest::addRow("line break") << QByteArray("/probe?target=a%0Ab") << QString(noHostMessage);
        // A 3000-character target gets the too-long message instead of the no-host one.
        QTest::addRow("over-long") << "/probe?target=" + QByteArray(3000, 'a')
                                   << QString(hostTextTooLongMessage);
    }

    void refusesProbesWithoutAUsableTarget()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, reason);
        const RawResponse response = fetch(target);
        QCOMPARE(response.status, 400);
        // startsWith is used because the body goes on to give the usage form, which the next line
        // checks.
        QVERIFY2(QString::fromUtf8(response.body).startsWith(reason), response.body.constData());
        QVERIFY(response.body.contains("/probe?target=HOST[:PORT]"));
    }

    void escapesLabelValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("escaped");
        QTest::addRow("plain") << QByteArray("Host name not found.") << QByteArray("Host name not found.");
        // The text format escapes a backslash, a double quote and a line feed; every other byte,
        // UTF-8 included, stays as it is.
        QTest::addRow("backslash") << QByteArray(R"(a\b)") << QByteArray(R"(a\\b)");
        QTest::addRow("quote") << QByteArray(R"(say "no")") << QByteArray(R"(say \"no\")");
        QTest::addRow("line feed") << QByteArray("one\ntwo") << QByteArray(R"(one\ntwo)");
        QTest::addRow("all") << QByteArray("\\\"\n") << QByteArray(R"(\\\"\n)");
        QTest::addRow("UTF-8") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
    }

    void escapesLabelValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, escaped);
        QCOMPARE(escapedLabelValue(value), escaped);
        // promtool reads the escaped value back.
        PrometheusText text;
        text.family("kestrave_test_info", "gauge", "A label value.");
        text.sample("kestrave_test_info", qint64(1), { { "reason", value } });
        QCOMPARE(promtoolComplaints(text.text()), QString());
    }

    void countsChecksByOutcome()
    {
        HandshakeEndpoint valid(m_pki.issue({}));
        HandshakeEndpoint expired(m_pki.issue(expiredSpec()));
        // Both routes count, and a request without a usable target counts as well.
        fetch(checkPath + "?host=" + hostOf(valid.port()));
        fetch(probeOf(hostOf(valid.port())));
        fetch(probeOf(hostOf(expired.port())));
        fetch(probeOf(hostOf(closedPort())));
        // An empty host= still counts, under invalid_target.
        fetch(checkPath + "?host=");

        const Exposition metrics = scrape("/metrics");
        QCOMPARE(metrics.types.value(u"kestrave_service_checks_total"_qs), u"counter"_qs);
        const auto checks = [&metrics](const char *outcome) {
            return metrics.value(
                u"kestrave_service_checks_total{outcome=\"%1\"}"_qs.arg(QLatin1StringView(outcome)));
        };
        // The valid count is 2, one from each route. Outcomes that never happened must still be
        // written, as 0, because a missing sample would not compare equal to 0.0.
        QCOMPARE(checks("valid"), 2.0);
        QCOMPARE(checks("expired"), 1.0);
        QCOMPARE(checks("connection_refused"), 1.0);
        QCOMPARE(checks("invalid_target"), 1.0);
        QCOMPARE(checks("untrusted"), 0.0);
        QCOMPARE(checks("timed_out"), 0.0);

        // The latency histogram holds every answered check, in cumulative buckets.
        const QString latency = u"kestrave_service_check_duration_seconds"_qs;
        QCOMPARE(metrics.types.value(latency), u"histogram"_qs);
        // Five answered checks, so both the count and the +Inf bucket are 5.
        QCOMPARE(metrics.value(latency + u"_count"_qs), 5.0);
        QCOMPARE(metrics.value(latency + u"_bucket{le=\"+Inf\"}"_qs), 5.0);
        QVERIFY(metrics.value(latency + u"_sum"_qs).value_or(-1) >= 0);
        // Buckets are cumulative, so none exceeds the count and the largest equals it. The map
        // sorts keys as text, not by bound, so the loop takes the largest value instead of
        // checking the order.
        double previous = 0;
        for (auto sample = metrics.samples.cbegin(); sample != metrics.samples.cend(); ++sample) {
            if (!sample.key().startsWith(latency + u"_bucket"_qs))
                continue;
            QVERIFY(sample.value() <= 5);
            previous = std::max(previous, sample.value());
        }
        QCOMPARE(previous, 5.0);
        // Every request above was answered, so none is left in flight.
        QCOMPARE(metrics.value(u"kestrave_service_checks_in_flight"_qs), 0.0);
    }

    void showsChecksInFlightAndQueued()
    {
        SilentEndpoint silent;
        // A single inspection slot and a 30-second timeout let the silent host hold the slot for
        // the whole test.
        startService([](CheckServiceSettings &settings) {
            settings.maximumInspectionsInFlight = 1;
            settings.inspection.timeout = std::chrono::milliseconds(30'000);
        });
        // Two checks of a host that never answers: one inspects, the other waits for the slot.
        QList<std::shared_ptr<QSslSocket>> clients;
        for (int i = 0; i < 2; ++i) {
            // Held by shared_ptr so that clearing the list destroys the sockets and closes their
            // connections.
            auto client = std::make_shared<QSslSocket>();
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates({ m_pki.ca().certificate });
            client->setSslConfiguration(tls);
            // The request is written only once TLS is up. The lambda captures the raw pointer, so
            // the connection holds no owning reference to the socket.
            connect(client.get(), &QSslSocket::encrypted, client.get(), [client = client.get(), &silent] {
                client->write(
                    "GET " + probeOf(hostOf(silent.port())) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
            });
            // Connects by address but verifies the certificate against the name localhost.
            client->connectToHostEncrypted(u"127.0.0.1"_qs, m_service->port(), u"localhost"_qs);
            clients << client;
        }
        QTRY_COMPARE(m_service->inspectionsInFlight(), 1);
        QTRY_COMPARE(m_service->connectionCount(), 2);

        // Re-scrapes until the second check is seen waiting for the slot.
        QTRY_VERIFY(scrape("/metrics").value(u"kestrave_service_checks_queued"_qs) == 1.0);
        const Exposition metrics = scrape("/metrics");
        // In flight counts the running check plus the queued one, so 2, while only 1 inspection
        // runs.
        QCOMPARE(metrics.value(u"kestrave_service_checks_in_flight"_qs), 2.0);
        QCOMPARE(metrics.value(u"kestrave_service_inspections_running"_qs), 1.0);
        QCOMPARE(metrics.value(u"kestrave_service_connections"_qs), 3.0); // with the scrape's own

        // Clients that leave take their checks with them.
        clients.clear();
        // Once the sockets are gone, the service drops their connections and both checks.
        QTRY_COMPARE(m_service->connectionCount(), 0);
        QTRY_VERIFY(scrape("/metrics").value(u"kestrave_service_checks_in_flight"_qs) == 0.0);
        QCOMPARE(scrape("/metrics").value(u"kestrave_service_checks_queued"_qs), 0.0);
    }

    void theServiceProgramServesBothRoutes()
    {
        QTemporaryDir folder;
        QProcess service;
        // Port 0 lets the system choose a port, and listeningPort reports it. On failure, log is
        // printed as the message.
        service.start(QStringLiteral(KESTRAVE_SERVICE_BINARY),
            QStringList { u"--listen"_qs, u"127.0.0.1:0"_qs } + serviceTlsArguments(m_pki, folder));
        QByteArray log;
        const quint16 port = listeningPort(service, log);
        QVERIFY2(port != 0, log.constData());

        HandshakeEndpoint endpoint(m_pki.issue({}));
        const RawResponse probe = httpsGet(port, m_pki.ca().certificate, probeOf(hostOf(endpoint.port())));
        QCOMPARE(probe.headers.value("content-type"), prometheusType);
        QCOMPARE(promtoolComplaints(probe.body), QString());
        QCOMPARE(Exposition::parse(probe.body).value(u"kestrave_probe_success"_qs), 1.0);

        const RawResponse metrics = httpsGet(port, m_pki.ca().certificate, "/metrics");
        QCOMPARE(promtoolComplaints(metrics.body), QString());
        // A fresh process has counted only the one probe above, so valid is 1.
        QCOMPARE(
            Exposition::parse(metrics.body).value(u"kestrave_service_checks_total{outcome=\"valid\"}"_qs),
            1.0);

        // terminate asks the program to stop, and an exit code of 0 is then expected.
        service.terminate();
        QVERIFY(service.waitForFinished(10'000));
        QCOMPARE(service.exitCode(), 0);
    }
};

KESTRAVE_TEST_MAIN(TestPrometheusEndpoints)
#include "tst_prometheusendpoints.moc"
