/*
 * Tests sendCheckRequest, which starts a check request on a UrlSession and records the task in
 * CheckState.currentTask. For a usable reply, it stores the text in CheckState.currentAnswer
 * before calling the answer callback. A CannedHttpsServer built from the test PKI serves fixed
 * replies per request target, and each session trusts only that PKI's CA. Every test starts from
 * state holding "previous answer", so it can tell whether anything overwrote it. Failures go to an
 * optional second callback, sorted by checkFailureFrom. When the receiver object is gone,
 * callbacks are skipped but the answer is still stored.
 */
#include <core/ServiceRequests.h>
#include <monitor/CheckExchange.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestMain.h>

// Lets CannedReply be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CannedReply)

class TestCheckExchange : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object; each server is built from it, and each session trusts its
    // CA certificate.
    TestPki m_pki;
    // Recreated in init, so canned replies and received targets never carry over between tests.
    std::unique_ptr<CannedHttpsServer> m_server;
    CheckState m_state;
    std::unique_ptr<UrlSession> m_session;

    // Uses the production URL builder for a user check of host, relative to this server's base
    // URL.
    QUrl checkUrl(const QString &host) const
    {
        return checkRequestUrl(host, CheckKind::UserCheck, m_server->baseUrl());
    }
    // Cuts the base URL off the fully encoded check URL. What is left is the target the server
    // receives, so setReply keys match the incoming requests.
    QString target(const QString &host) const
    {
        return checkUrl(host).toString(QUrl::FullyEncoded).mid(m_server->baseUrl().size());
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<CannedHttpsServer>(m_pki);
        // Trusts only the test CA, so the TLS handshake with the canned server succeeds.
        m_session = std::make_unique<UrlSession>(QList<QSslCertificate> { m_pki.ca().certificate });
        // A known previous answer and no current task; tests that expect nothing to change compare
        // against this text.
        m_state = CheckState { u"previous answer"_qs, nullptr, {} };
    }

    void cleanup()
    {
        // Torn down in the reverse of the order init built them.
        m_session.reset();
        m_server.reset();
    }

    void storesTheAnswerBeforeHandingItOn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");
        QTest::addRow("200") << 200 << QByteArray("a.test|||CA") << u"a.test|||CA"_qs;
        // An empty 200 body still counts as an answer: the empty string is stored and handed on.
        QTest::addRow("200 empty") << 200 << QByteArray() << QString();
    }

    void storesTheAnswerBeforeHandingItOn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        m_server->setReply(target(u"a.test"_qs), CannedReply::answer(status, body));
        QObject receiver;
        std::optional<QString> handedOn;
        // The callback checks that currentAnswer already equals the text when it runs, which shows
        // the store happens first.
        sendCheckRequest(*m_session, m_state, checkUrl(u"a.test"_qs), &receiver, [&](const QString &text) {
            QCOMPARE(m_state.currentAnswer, text);
            handedOn = text;
        });
        // The task is recorded when the request is sent, before any reply arrives.
        QVERIFY(m_state.currentTask);
        QTRY_VERIFY(handedOn);
        QCOMPARE(*handedOn, answer);
        QCOMPARE(m_state.currentAnswer, answer);
    }

    void noBodyChangesNothing()
    {
        m_server->setDefaultReply(CannedReply::drop());
        QObject receiver;
        bool called = false;
        // Only an answer callback is given, so a failure has no one to be reported to.
        sendCheckRequest(
            *m_session, m_state, checkUrl(u"a.test"_qs), &receiver, [&](const QString &) { called = true; });
        QTRY_COMPARE(m_state.currentTask->state(), DataTask::State::Completed);
        // A short wait after completion gives any queued callback time to run before checking that
        // it never did.
        QTest::qWait(50);
        QVERIFY(!called);
        QCOMPARE(m_state.currentAnswer, u"previous answer");
    }

    void aFailureIsReportedOnlyToThoseWhoAsk()
    {
        m_server->setDefaultReply(CannedReply::drop());
        QObject receiver;
        bool answered = false;
        int failures = 0;
        sendCheckRequest(
            *m_session, m_state, checkUrl(u"a.test"_qs), &receiver, [&](const QString &) { answered = true; },
            [&](CheckFailure failure) {
                // A connection that ends without a reply is classed as unreachable.
                QCOMPARE(failure, CheckFailure::Unreachable);
                ++failures;
            });
        QTRY_COMPARE(failures, 1);
        QVERIFY(!answered);
        QCOMPARE(m_state.currentAnswer, u"previous answer");
    }

    // The service answering with an error status, a body past the session's limit or a body
    // that is not text failed: that is no answer, and no host without a certificate.
    void aResponseThatIsNoAnswerIsTheServiceFailing_data()
    {
        QTest::addColumn<CannedReply>("reply");
        // A 404 fails even though its body is text the 200 case accepts as an answer.
        QTest::addRow("404") << CannedReply::answer(404, "a.test|||CA");
        QTest::addRow("500") << CannedReply::answer(500, QByteArray());
        QTest::addRow("302") << CannedReply::answer(302, QByteArray());
        QTest::addRow("not UTF-8") << CannedReply::answer(200, "a.test|||\xff\xfe");
        // 2000 bytes against the 1000-byte limit set in the test below.
        QTest::addRow("over the limit") << CannedReply::answer(200, QByteArray(2000, 'x'));
    }

    void aResponseThatIsNoAnswerIsTheServiceFailing()
    {
        QFETCH(CannedReply, reply);
        // Set before the request, so the 2000-byte row crosses the limit while the other rows stay
        // under it.
        m_session->setMaximumBodyBytes(1000);
        m_server->setReply(target(u"a.test"_qs), reply);
        QObject receiver;
        bool answered = false;
        std::optional<CheckFailure> failure;
        sendCheckRequest(
            *m_session, m_state, checkUrl(u"a.test"_qs), &receiver, [&](const QString &) { answered = true; },
            [&](CheckFailure reported) { failure = reported; });
        QTRY_VERIFY(failure);
        QCOMPARE(*failure, CheckFailure::UnusableAnswer);
        QTest::qWait(50);
        QVERIFY(!answered);
        QCOMPARE(m_state.currentAnswer, u"previous answer");
    }

    void failuresAreSortedByWhatTheUserIsTold_data()
    {
        // Cancels and timeouts keep their own kinds. Refused, unknown-host, TLS and
        // closed-connection errors all become Unreachable, while malformed or oversized responses
        // become UnusableAnswer.
        QTest::addColumn<TaskError::Code>("code");
        QTest::addColumn<CheckFailure>("failure");
        QTest::addRow("cancelled") << TaskError::Code::Cancelled << CheckFailure::Cancelled;
        QTest::addRow("timed out") << TaskError::Code::TimedOut << CheckFailure::TimedOut;
        QTest::addRow("refused") << TaskError::Code::ConnectionRefused << CheckFailure::Unreachable;
        QTest::addRow("unknown host") << TaskError::Code::HostNotFound << CheckFailure::Unreachable;
        QTest::addRow("TLS") << TaskError::Code::TlsHandshakeFailed << CheckFailure::Unreachable;
        QTest::addRow("closed") << TaskError::Code::ConnectionClosed << CheckFailure::Unreachable;
        QTest::addRow("not HTTP") << TaskError::Code::MalformedResponse << CheckFailure::UnusableAnswer;
        QTest::addRow("too large") << TaskError::Code::BodyTooLarge << CheckFailure::UnusableAnswer;
    }

    void failuresAreSortedByWhatTheUserIsTold()
    {
        QFETCH(TaskError::Code, code);
        QFETCH(CheckFailure, failure);
        // Only the mapping is tested here; no request is sent.
        QCOMPARE(checkFailureFrom(code), failure);
    }

    void aCancelIsReportedAsSuch()
    {
        // The server never replies, so the task stays running until it is cancelled.
        m_server->setDefaultReply(CannedReply::hang());
        QObject receiver;
        std::optional<CheckFailure> failure;
        const DataTaskHandle task = sendCheckRequest(
            *m_session, m_state, checkUrl(u"a.test"_qs), &receiver, [](const QString &) {},
            [&](CheckFailure reported) { failure = reported; });
        // The returned handle is the one stored as current.
        QCOMPARE(task, m_state.currentTask);
        // Waits until the request has reached the server, so the cancel hits a task in flight.
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        task->cancel();
        QTRY_VERIFY(failure);
        QCOMPARE(*failure, CheckFailure::Cancelled);
    }

    void cancellingTheCurrentTaskChangesNothing()
    {
        m_server->setDefaultReply(CannedReply::hang());
        QObject receiver;
        bool called = false;
        sendCheckRequest(
            *m_session, m_state, checkUrl(u"a.test"_qs), &receiver, [&](const QString &) { called = true; });
        QTRY_COMPARE(m_server->receivedTargets().size(), 1);
        // Cancels through the state instead of the handle; with no failure callback the task ends
        // quietly.
        m_state.cancelCurrentTask();
        QTRY_COMPARE(m_state.currentTask->state(), DataTask::State::Completed);
        QTest::qWait(50);
        QVERIFY(!called);
        QCOMPARE(m_state.currentAnswer, u"previous answer");
    }

    void theLastStartedTaskIsCurrent()
    {
        m_server->setDefaultReply(CannedReply::hang());
        QObject receiver;
        // Starting a second request replaces currentTask without cancelling the first.
        // cancelCurrentTask then reaches only the second, and the first is still running.
        sendCheckRequest(*m_session, m_state, checkUrl(u"first.test"_qs), &receiver, [](const QString &) {});
        const DataTaskHandle first = m_state.currentTask;
        sendCheckRequest(*m_session, m_state, checkUrl(u"second.test"_qs), &receiver, [](const QString &) {});
        QVERIFY(m_state.currentTask != first);
        QCOMPARE(m_state.currentTask->url(), checkUrl(u"second.test"_qs));
        m_state.cancelCurrentTask();
        QTRY_COMPARE(m_state.currentTask->state(), DataTask::State::Completed);
        QCOMPARE(first->state(), DataTask::State::Running);
    }

    void aGoneReceiverIsNotCalledButTheAnswerIsKept()
    {
        m_server->setDefaultReply(CannedReply::answer(200, "late|||answer"));
        // Owned here so it can be destroyed while the request is still in flight.
        auto receiver = std::make_unique<QObject>();
        bool called = false;
        sendCheckRequest(*m_session, m_state, checkUrl(u"a.test"_qs), receiver.get(),
            [&](const QString &) { called = true; });
        // Destroyed before the reply arrives: the answer is still stored, and only the callback is
        // skipped.
        receiver.reset();
        QTRY_COMPARE(m_state.currentAnswer, u"late|||answer");
        QTest::qWait(50);
        QVERIFY(!called);
    }
};

KESTRAVE_TEST_MAIN(TestCheckExchange)
#include "tst_checkexchange.moc"
