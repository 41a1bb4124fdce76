/*
 * Drives the request parser, the query reader and the reply writer with hand-made bytes.
 * parseHttpRequest takes a buffer and a size limit. It returns a status and, when the status is
 * Complete, the method, path, query, keep-alive decision and the byte count of the head. The rows
 * check how keep-alive follows the version, the Connection header, HEAD and bodies, and which
 * malformed or oversized heads are refused. queryValue picks one decoded parameter, and
 * serializeReply renders a whole reply with its fixed headers.
 */
#include <service/HttpMessage.h>
#include <tests/support/TestMain.h>

using Status = HttpParse::Status;

class TestHttpMessage : public QObject
{
    Q_OBJECT

private:
    // The head size limit passed to every parse. The over-limit rows are built from it, so they
    // exceed it whatever its value.
    static constexpr qsizetype limit = 1024;

private Q_SLOTS:
    void readsRequests_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("keepAlive");

        // The query is split off the target at '?' and kept without the '?'.
        QTest::addRow("GET 1.1") << QByteArray("GET /a/b?host=x HTTP/1.1\r\nHost: h\r\n\r\n")
                                 << QByteArray("GET") << QByteArray("/a/b") << QByteArray("host=x") << true;
        QTest::addRow("no query") << QByteArray("GET /a HTTP/1.1\r\n\r\n") << QByteArray("GET")
                                  << QByteArray("/a") << QByteArray() << true;
        // Everything from '#' on is dropped, so the query ends before it.
        QTest::addRow("fragment dropped") << QByteArray("GET /a?b=c#d HTTP/1.1\r\n\r\n") << QByteArray("GET")
                                          << QByteArray("/a") << QByteArray("b=c") << true;
        // Close anywhere in the Connection list wins over the Keep-Alive listed before it.
        QTest::addRow("close") << QByteArray("GET / HTTP/1.1\r\nConnection: Keep-Alive, Close\r\n\r\n")
                               << QByteArray("GET") << QByteArray("/") << QByteArray() << false;
        QTest::addRow("1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << QByteArray("GET") << QByteArray("/")
                             << QByteArray() << false;
        // Header names compare without case: a lower-case connection header still switches a 1.0
        // request to keep-alive.
        QTest::addRow("1.0 keep-alive") << QByteArray("GET / HTTP/1.0\r\nconnection: keep-alive\r\n\r\n")
                                        << QByteArray("GET") << QByteArray("/") << QByteArray() << true;
        // HEAD is accepted but always leaves keepAlive false.
        QTest::addRow("HEAD closes") << QByteArray("HEAD / HTTP/1.1\r\n\r\n") << QByteArray("HEAD")
                                     << QByteArray("/") << QByteArray() << false;
        // consumed stops at the blank line, so the five body bytes stay unread, and the connection
        // is marked to close.
        QTest::addRow("body closes") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello")
                                     << QByteArray("POST") << QByteArray("/") << QByteArray() << false;
        QTest::addRow("chunked closes")
            << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << QByteArray("GET") << QByteArray("/") << QByteArray() << false;
        // Content-Length 0 leaves nothing after the head, so the connection may stay open.
        QTest::addRow("empty body keeps") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                          << QByteArray("GET") << QByteArray("/") << QByteArray() << true;
    }

    void readsRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(bool, keepAlive);

        const HttpParse parse = parseHttpRequest(raw, limit);
        QCOMPARE(parse.status, Status::Complete);
        QCOMPARE(parse.request.method, method);
        QCOMPARE(parse.request.path, path);
        QCOMPARE(parse.request.query, query);
        QCOMPARE(parse.request.keepAlive, keepAlive);
        // The request ends at the blank line; a body is never taken as part of it.
        QCOMPARE(parse.consumed, raw.indexOf("\r\n\r\n") + 4);
    }

    void refusesUnreadableRequests_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<Status>("status");

        // There is no blank line yet and the buffer is still under the limit, so the caller should
        // read more.
        QTest::addRow("incomplete") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << Status::Incomplete;
        // The line has no end yet but is already past the limit, so TooLarge is returned without
        // waiting for more bytes.
        QTest::addRow("incomplete over limit") << "GET /" + QByteArray(limit, 'a') << Status::TooLarge;
        // A complete head longer than the limit is refused just the same.
        QTest::addRow("complete over limit") << "GET /?" + QByteArray(limit, 'a') + " HTTP/1.1\r\n\r\n"
                                             << Status::TooLarge;
        // Lines must end in CRLF: a lone LF, or a lone CR inside a line, makes the head Malformed
        // rather than a line end.
        QTest::addRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: x\r\n\r\n") << Status::Malformed;
        QTest::addRow("bare CR") << QByteArray("GET / HTTP/1.1\r\nHost: x\ry: z\r\n\r\n")
                                 << Status::Malformed;
        // Exactly one space must separate the parts of the request line.
        QTest::addRow("two blanks") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << Status::Malformed;
        QTest::addRow("no version") << QByteArray("GET /\r\n\r\n") << Status::Malformed;
        QTest::addRow("HTTP/2") << QByteArray("GET / HTTP/2.0\r\n\r\n") << Status::Malformed;
        // Only targets that start with '/' are accepted; an absolute URL is refused.
        QTest::addRow("absolute form") << QByteArray("GET https://x/ HTTP/1.1\r\n\r\n") << Status::Malformed;
        QTest::addRow("control in target") << QByteArray("GET /\x01 HTTP/1.1\r\n\r\n") << Status::Malformed;
        // A continuation line that starts with a space is refused rather than joined to the
        // previous header.
        QTest::addRow("folded header")
            << QByteArray("GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n") << Status::Malformed;
        QTest::addRow("blank before colon")
            << QByteArray("GET / HTTP/1.1\r\nHost : x\r\n\r\n") << Status::Malformed;
        QTest::addRow("no colon") << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n") << Status::Malformed;
        // The explicit length 26 keeps the NUL and the bytes after it. It is 16 for the request
        // line, 8 for the header and 2 for the blank line, without the literal's terminator.
        QTest::addRow("NUL in value")
            << QByteArray("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26) << Status::Malformed;
        QTest::addRow("bad length") << QByteArray("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
                                    << Status::Malformed;
        // Content-Length must be bare digits, so a leading sign is refused like a negative value.
        QTest::addRow("length with sign")
            << QByteArray("GET / HTTP/1.1\r\nContent-Length: +5\r\n\r\n") << Status::Malformed;
        // Two Content-Length headers are refused.
        QTest::addRow("two lengths") << QByteArray(
            "GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n")
                                     << Status::Malformed;
        // Only versions 1.0 and 1.1 are read.
        QTest::addRow("HTTP/1.2") << QByteArray("GET / HTTP/1.2\r\n\r\n") << Status::Malformed;
    }

    void refusesUnreadableRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(Status, status);
        QCOMPARE(parseHttpRequest(raw, limit).status, status);
    }

    void readsQueryValues_data()
    {
        QTest::addColumn<QByteArray>("query");
        // An absent parameter gives nullopt, and a present one without a value gives an empty
        // string, so callers can tell the two apart.
        QTest::addColumn<std::optional<QString>>("host");

        QTest::addRow("plain") << QByteArray("host=example.org") << std::optional(u"example.org"_qs);
        QTest::addRow("with action") << QByteArray("host=a.test&action=auto") << std::optional(u"a.test"_qs);
        QTest::addRow("after action") << QByteArray("action=auto&host=a.test") << std::optional(u"a.test"_qs);
        // Percent-escapes are decoded only after the split on '&' and '=', so encoded separators
        // stay inside the value.
        QTest::addRow("encoded") << QByteArray("host=a.test%26action%3Dauto")
                                 << std::optional(u"a.test&action=auto"_qs);
        // '+' is not read as a space.
        QTest::addRow("plus stays") << QByteArray("host=a+b") << std::optional(u"a+b"_qs);
        // Decoded bytes are read as UTF-8, so %C3%BC becomes ü.
        QTest::addRow("UTF-8") << QByteArray("host=b%C3%BCcher.test")
                               << std::optional(u"b\u00fccher.test"_qs);
        // For a repeated name, the first occurrence is returned.
        QTest::addRow("first wins") << QByteArray("host=a.test&host=b.test") << std::optional(u"a.test"_qs);
        QTest::addRow("empty value") << QByteArray("host=") << std::optional(QString());
        QTest::addRow("no value") << QByteArray("host") << std::optional(QString());
        QTest::addRow("absent") << QByteArray("page=About") << std::optional<QString>();
        // Names match whole, so hostname does not count as host.
        QTest::addRow("prefix only") << QByteArray("hostname=x") << std::optional<QString>();
    }

    void readsQueryValues()
    {
        QFETCH(QByteArray, query);
        QFETCH(std::optional<QString>, host);
        QCOMPARE(queryValue(query, "host"), host);
    }

    void writesWholeReplies()
    {
        // The body is sent as UTF-8: three characters make four bytes, because ä takes two, and
        // Content-Length gives the byte count.
        HttpReply reply = HttpReply::text(405, u"M\u00e4h"_qs);
        reply.headers << qMakePair(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET"));
        // Passing false asks for Connection: close. The standard headers come in a fixed order,
        // the added Allow header follows them, and the reason phrase comes from the status number.
        QCOMPARE(serializeReply(reply, false),
            QByteArray("HTTP/1.1 405 Method Not Allowed\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n"
                       "Content-Length: 4\r\n"
                       "Connection: close\r\n"
                       "Cache-Control: no-store\r\n"
                       "X-Content-Type-Options: nosniff\r\n"
                       "Allow: GET\r\n"
                       "\r\n"
                       "M\xc3\xa4h"));
        // Passing true writes keep-alive in the Connection header instead.
        QVERIFY(
            serializeReply(HttpReply::text(200, u"x"_qs), true).contains("\r\nConnection: keep-alive\r\n"));
    }
};

KESTRAVE_TEST_MAIN(TestHttpMessage)
#include "tst_httpmessage.moc"
