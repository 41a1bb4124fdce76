#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

// Reads one HTTP/1.1 response to a GET as its bytes arrive, with the HTTP parser of the
// connection code underneath and our rules on top: interim 1xx responses skipped, a protocol
// switch, an HTTP version other than 1.0 and 1.1 and any transfer coding but chunked refused,
// the head and every chunk line held to a size limit, and a body above its size limit cut
// there, which ends the response.
class HttpResponseReader
{
public:
    enum class Progress { NeedMore, Complete, Failed };

    // Longest status line and header block accepted, and longest chunk line.
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;

    explicit HttpResponseReader(qint64 maximumBodyBytes);
    ~HttpResponseReader();

    // Takes the next bytes received. Bytes after a complete response are not taken.
    Progress read(std::string_view bytes);
    // The connection ended: completes a body that runs until then, fails anything else.
    Progress readEnd();

    // Whether any byte of a response arrived.
    bool hasStarted() const { return m_started; }
    int statusCode() const { return m_statusCode; }
    const QByteArray &body() const;
    bool bodyTooLarge() const;
    // Whether the connection may carry the next request once the response is complete.
    bool keepsConnectionOpen() const { return m_keepsOpen; }
    // Why the response failed, for logs.
    const QString &failure() const { return m_failure; }

private:
    struct Parser;

    // Hands `bytes` to the parser until it needs more or the response ended; returns how
    // many it took.
    size_t parse(std::string_view bytes);
    bool parseStep(std::string_view bytes, size_t &taken);
    bool takeHead();
    bool finishMessage();
    void startMessage();
    bool fail(const QString &why);

    qint64 m_maximumBodyBytes;
    std::unique_ptr<Parser> m_parser;
    // Bytes the parser left for more: it reads a head or a chunk line only once it is whole.
    QByteArray m_pending;
    Progress m_progress = Progress::NeedMore;
    int m_statusCode = 0;
    bool m_started = false;
    bool m_headTaken = false;
    qint64 m_headBytes = 0; // of the message being read
    bool m_keepsOpen = false;
    QString m_failure;
};
