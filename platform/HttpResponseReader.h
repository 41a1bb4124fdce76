#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

// Reads one HTTP/1.1 response to a GET as its bytes arrive: the status line and headers,
// interim 1xx responses skipped, then a body framed by Content-Length, by chunks or by the
// end of the connection. A body above the size limit is cut there and the response ends.
class HttpResponseReader
{
public:
    enum class Progress { NeedMore, Complete, Failed };

    // Longest status line and header block accepted.
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;

    explicit HttpResponseReader(qint64 maximumBodyBytes);

    // Takes the next bytes received. Bytes after a complete response are not taken.
    Progress read(std::string_view bytes);
    // The connection ended: completes a body that runs until then, fails anything else.
    Progress readEnd();

    // Whether any byte of a response arrived.
    bool hasStarted() const { return m_started; }
    int statusCode() const { return m_statusCode; }
    const QByteArray &body() const { return m_body; }
    bool bodyTooLarge() const { return m_bodyTooLarge; }
    // Whether the connection may carry the next request once the response is complete.
    bool keepsConnectionOpen() const
    {
        return m_keepAlive && !m_bodyTooLarge && m_framing != Framing::UntilEnd;
    }
    // Why the response failed, for logs.
    const QString &failure() const { return m_failure; }

private:
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
    enum class Framing { None, Length, Chunked, UntilEnd };

    Progress progress() const;
    // Always false, for `return fail(...)` in the readers below.
    bool fail(const QString &why);
    // Each takes what it can from the front of `bytes` and returns false once it failed;
    // readStep() hands the bytes to the reader of the current phase.
    bool readStep(std::string_view &bytes);
    bool readHead(std::string_view &bytes);
    bool readBody(std::string_view &bytes);
    bool readChunkSize(std::string_view &bytes);
    bool readChunkDataEnd(std::string_view &bytes);
    bool readTrailers(std::string_view &bytes);
    bool parseHead(const QByteArray &head);
    // Takes one CRLF-ended line into m_line; false while it is incomplete.
    bool takeLine(std::string_view &bytes);
    void appendBody(std::string_view bytes);

    qint64 m_maximumBodyBytes;
    Phase m_phase = Phase::Head;
    Framing m_framing = Framing::None;
    QByteArray m_head;
    QByteArray m_line;
    QByteArray m_body;
    qint64 m_remaining = 0; // of the body or the current chunk
    int m_statusCode = 0;
    bool m_started = false;
    bool m_keepAlive = true;
    bool m_bodyTooLarge = false;
    QString m_failure;
};
