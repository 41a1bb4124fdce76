/*
 * Tests HttpResponseReader, an incremental response parser fed byte slices through read() and told
 * of the connection's end through readEnd(). The table covers each body framing (a Content-Length,
 * chunks with extensions and trailers, and reading until the end) plus keep-alive rules, interim
 * responses, a 16-byte body limit and responses that must be refused. Every row is run on the
 * whole input and again one byte per read, so a result may not depend on where the reads are
 * split. Further tests cover broken bodies and heads or lines that never end.
 */
#include <platform/HttpResponseReader.h>
#include <tests/support/TestMain.h>

#include <QTest>

using Progress = HttpResponseReader::Progress;

// Progress is a data column type, so QTest needs it registered as a metatype.
Q_DECLARE_METATYPE(HttpResponseReader::Progress)

namespace {

// Kept small so that a 20-byte body already exceeds it, while the at-the-limit rows build bodies
// of exactly 16 bytes.
constexpr qint64 bodyLimit = 16;

// Snapshot of everything the reader reports after feeding, compared field by field against the
// data row.
struct Reading
{
    Progress progress = Progress::NeedMore;
    int status = 0;
    QByteArray body;
    bool keepsOpen = false;
    bool tooLarge = false;
};

// Feeds all the bytes in pieces of `pieceSize`, then the end of the connection when `ends`.
Reading readInPieces(const QByteArray &bytes, qsizetype pieceSize, bool ends)
{
    HttpResponseReader reader(bodyLimit);
    Progress progress = Progress::NeedMore;
    // Feeding stops once the reader reports Failed. The last piece is cut to what remains, so 10
    // bytes in pieces of 4 are read as 4, 4 and 2.
    for (qsizetype at = 0; at < bytes.size() && progress != Progress::Failed; at += pieceSize)
        progress = reader.read(
            std::string_view(bytes.constData() + at, size_t(std::min(pieceSize, bytes.size() - at))));
    // readEnd is called only while the reader still wants bytes, so a response that is already
    // Complete is never told of the close.
    if (ends && progress == Progress::NeedMore)
        progress = reader.readEnd();
    // The getters are read even after a failure; readsEveryFraming compares them only when the
    // expected progress is not Failed.
    return { progress, reader.statusCode(), reader.body(), reader.keepsConnectionOpen(),
        reader.bodyTooLarge() };
}

} // namespace

class TestHttpResponseReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFraming_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ends"); // the connection closes after the bytes
        QTest::addColumn<Progress>("progress");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepsOpen");
        QTest::addColumn<bool>("tooLarge");

        // An HTTP/1.1 response without Connection: close is expected to leave the connection open
        // for reuse.
        QTest::addRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false
                                << Progress::Complete << 200 << QByteArray("hello") << true << false;
        // Chunk sizes are hexadecimal, so 5 and 6 give "hello" and " world". The ;x=y extension
        // and the trailer after the zero chunk must not reach the body.
        QTest::addRow("chunks, extension and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << false << Progress::Complete << 200 << QByteArray("hello world") << true << false;
        // With neither a length nor chunks, the body runs to the end of the connection, which then
        // cannot be kept open. The next row shows that, before the end, the reader still needs
        // more but already holds the bytes read.
        QTest::addRow("until the end") << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << true
                                       << Progress::Complete << 200 << QByteArray("abc") << false << false;
        QTest::addRow("until the end, not there yet")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << false << Progress::NeedMore << 200
            << QByteArray("abc") << false << false;
        QTest::addRow("connection close")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok") << false
            << Progress::Complete << 200 << QByteArray("ok") << false << false;
        QTest::addRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false
                                  << Progress::Complete << 200 << QByteArray("ok") << false << false;
        // Lower-case header names and a mixed-case token are accepted. HTTP/1.0 keeps the
        // connection only when it asks to.
        QTest::addRow("HTTP/1.0 keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nconnection: Keep-Alive\r\ncontent-length: 2\r\n\r\nok") << false
            << Progress::Complete << 200 << QByteArray("ok") << true << false;
        // The 100 Continue head is skipped; the final 404 status and its empty length body are
        // what is reported.
        QTest::addRow("interim response first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            << false << Progress::Complete << 404 << QByteArray() << true << false;
        // 204 carries no body, so it completes without any length and without the connection
        // ending.
        QTest::addRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                    << Progress::Complete << 204 << QByteArray() << true << false;
        // The limit is the largest body that is whole, in every framing.
        const QByteArray atTheLimit(bodyLimit, 'x');
        QTest::addRow("body at the limit, length")
            << "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + atTheLimit << false << Progress::Complete
            << 200 << atTheLimit << true << false;
        // The chunk sizes 6 and hex a (10) add up to exactly the 16-byte limit.
        QTest::addRow("body at the limit, chunks")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n" + atTheLimit.left(6) + "\r\na\r\n"
                + atTheLimit.left(10) + "\r\n0\r\n\r\n"
            << false << Progress::Complete << 200 << atTheLimit << true << false;
        QTest::addRow("body at the limit, until the end")
            << "HTTP/1.1 200 OK\r\n\r\n" + atTheLimit << true << Progress::Complete << 200 << atTheLimit
            << false << false;
        // For a 20-byte body against the 16-byte limit, the reader keeps the first 16 bytes, flags
        // bodyTooLarge, and still completes. It does not keep the connection, because the rest of
        // the body is left unread.
        QTest::addRow("body over the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n01234567890123456789") << false
            << Progress::Complete << 200 << QByteArray("0123456789012345") << false << true;
        // Bytes past the end of the response are not read as a second response, but they rule out
        // reusing the connection.
        QTest::addRow("bytes after the response")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n") << false
            << Progress::Complete << 200 << QByteArray("ok") << false << false;

        // The zero and empty values in failing rows are never compared, because readsEveryFraming
        // skips them on Failed.
        const auto failing = [](const char *name, const QByteArray &bytes, bool ends) {
            QTest::addRow("%s", name)
                << bytes << ends << Progress::Failed << 0 << QByteArray() << false << false;
        };
        // The first line is not an HTTP status line.
        failing("not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false);
        // A 101 hands the connection to another protocol, so it is refused rather than read as a
        // final response.
        failing("protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false);
        failing("header without a name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n", false);
        // The connection ends with no bytes at all, so there is no response to report.
        failing("nothing before the end", "", true);
        failing("head cut by the end", "HTTP/1.1 200 OK\r\nContent-Le", true);
        // Only HTTP/1.x status lines are accepted.
        failing("HTTP/2 status line", "HTTP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n", false);
        // A coding other than chunked, or beside a length, is framing we did not ask for: it is
        // refused, never read by the length.
        failing("chunks and a length",
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
            false);
        failing("chunks, then a length",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n0\r\n\r\n",
            false);
        failing("another coding with a length",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nok", true);
        failing("another coding until the end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nok", true);
        failing("another coding, then chunks",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false);
        failing("chunks twice",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            false);
        // Chunked coding is refused in an HTTP/1.0 response.
        failing("chunks in HTTP/1.0",
            "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false);
    }

    void readsEveryFraming()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ends);
        QFETCH(Progress, progress);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepsOpen);
        QFETCH(bool, tooLarge);
        // Whole, and a byte at a time: a response can be cut anywhere between two reads.
        for (const qsizetype pieceSize : { std::max<qsizetype>(1, bytes.size()), qsizetype(1) }) {
            const Reading reading = readInPieces(bytes, pieceSize, ends);
            QCOMPARE(reading.progress, progress);
            if (progress == Progress::Failed)
                continue;
            QCOMPARE(reading.status, status);
            QCOMPARE(reading.body, body);
            QCOMPARE(reading.keepsOpen, keepsOpen);
            QCOMPARE(reading.tooLarge, tooLarge);
        }
    }

    void refusesBrokenBodies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Two different lengths leave the body size undecidable.
        QTest::addRow("two lengths") << QByteArray(
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok!");
        // A negative length is refused.
        QTest::addRow("length not a number") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\n");
        QTest::addRow("chunk size not a number")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        // The chunk declares 2 bytes but is not followed by its CRLF there.
        QTest::addRow("chunk longer than its size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n");
        // The end arrives after 3 of the 9 promised bytes, which must fail rather than complete
        // with a short body.
        QTest::addRow("body cut by the end") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc");
        QTest::addRow("chunks cut by the end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n");
    }

    void refusesBrokenBodies()
    {
        QFETCH(QByteArray, bytes);
        for (const qsizetype pieceSize : { bytes.size(), qsizetype(1) })
            QCOMPARE(readInPieces(bytes, pieceSize, true).progress, Progress::Failed);
    }

    // A head, a chunk line or trailers that never end are refused once past the limit.
    void refusesAnEndlessLine_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("filler");
        // Each header filler line is 1012 bytes, with its 10-byte name and separator, 1000 x's and
        // the CRLF.
        const QByteArray header = "X-Filler: " + QByteArray(1000, 'x') + "\r\n";
        const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        QTest::addRow("head") << QByteArray("HTTP/1.1 200 OK\r\n") << header;
        QTest::addRow("chunk line") << chunkedHead + "1;ext=" << QByteArray(1000, 'x');
        QTest::addRow("trailers") << chunkedHead + "0\r\n" << header;
    }

    void refusesAnEndlessLine()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, filler);
        HttpResponseReader reader(bodyLimit);
        Progress progress = reader.read(std::string_view(start.constData(), size_t(start.size())));
        // The loop adds up to 100 fillers, roughly 100 KB, and stops early once the reader fails;
        // the bound keeps the test finite if it never does.
        for (int i = 0; i < 100 && progress == Progress::NeedMore; ++i)
            progress = reader.read(std::string_view(filler.constData(), size_t(filler.size())));
        QCOMPARE(progress, Progress::Failed);
        // A refusal comes with a non-empty failure description.
        QVERIFY(!reader.failure().isEmpty());
        // The same in one read, and followed by its end.
        const QByteArray whole = start + filler.repeated(100) + "\r\n\r\n";
        HttpResponseReader wholeReader(bodyLimit);
        QCOMPARE(wholeReader.read(std::string_view(whole.constData(), size_t(whole.size()))), Progress::Failed);
    }
};

KESTRAVE_TEST_MAIN(TestHttpResponseReader)
#include "tst_httpresponsereader.moc"
