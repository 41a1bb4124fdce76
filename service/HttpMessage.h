#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The small part of HTTP/1.1 the service speaks: GET requests without a body, answered
// with a whole body of known length, on keep-alive connections.

struct HttpRequest
{
    QByteArray method;
    QByteArray path; // the target up to "?", as sent
    QByteArray query; // after "?", as sent
    // Whether the connection may carry another request after the answer: only after a GET
    // without a body. Any other request is answered and its connection closed; a body is
    // never read, so it can never be taken for a request of its own.
    bool keepAlive = true;
    bool announcesBody = false; // Content-Length above 0 or Transfer-Encoding
};

struct HttpParse
{
    enum class Status {
        Incomplete, // no blank line yet and still under the size limit
        Complete,
        Malformed,
        TooLarge, // request line and headers above the size limit
    };
    Status status = Status::Incomplete;
    HttpRequest request;
    qsizetype consumed = 0; // bytes of the buffer that a complete request used
};

// Reads the request head at the start of `buffer` with HTTP's grammar, and this service's
// own rules on top: the head within `maximumHeadBytes`, lines ending in CRLF only, no
// folded header lines, HTTP/1.0 or 1.1, and a target in origin form of visible ASCII.
HttpParse parseHttpRequest(const QByteArray &buffer, qsizetype maximumHeadBytes);

// The first value of `key` in a query, percent-decoded as UTF-8 ("+" stays "+"); nothing
// when the key is absent.
std::optional<QString> queryValue(const QByteArray &query, const QByteArray &key);

struct HttpReply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // besides the ones every reply has

    static HttpReply text(int status, const QString &text);
};

// Status line, headers and body. Every reply is marked not to be stored or sniffed.
QByteArray serializeReply(const HttpReply &reply, bool keepAlive);
