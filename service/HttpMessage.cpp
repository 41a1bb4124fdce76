/*
 * Reads a request head from the start of a buffer and writes replies for the service.
 * parseHttpRequest works in stages: it finds the first blank line and checks it against the size
 * limit, applies this service's line rules, then passes exactly those head bytes to Beast's
 * header-only request parser. It then checks the version and target and works out whether the
 * request announces a body and whether the connection may stay open. queryValue and serializeReply
 * share no state with the parser.
 */
#include <service/HttpMessage.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>

namespace {

namespace http = boost::beast::http;
using Status = HttpParse::Status;

bool isVisible(char c)
{
    // Space, DEL and every control byte are refused; bytes of 0x80 and above fail either way, as
    // negatives where char is signed and above 0x7f where not.
    return c > 0x20 && c < 0x7f;
}

// What HTTP allows but a request to this service never needs, refused before the grammar:
// line ends other than CRLF and header lines folded onto the next.
bool hasOnlyPlainLines(QByteArrayView head)
{
    for (qsizetype at = 0; at < head.size(); ++at) {
        const char c = head[at];
        // A bare LF, as in "GET / HTTP/1.1\n", is refused.
        if (c == '\n' && (at == 0 || head[at - 1] != '\r'))
            return false;
        if (c == '\r' && (at + 1 == head.size() || head[at + 1] != '\n'))
            return false;
        // An LF followed by a space or tab starts a folded continuation line; the head's final LF
        // is its last byte, so this never fires on it.
        if (c == '\n' && at + 1 < head.size() && (head[at + 1] == ' ' || head[at + 1] == '\t'))
            return false;
    }
    return true;
}

// Only the origin form, "/path?query", in visible ASCII; a fragment is dropped.
bool readTarget(QByteArrayView text, HttpRequest &request)
{
    if (!text.startsWith('/') || !std::all_of(text.begin(), text.end(), isVisible))
        return false;
    QByteArray target = text.toByteArray();
    // "/probe?target=a#x" becomes "/probe?target=a" before the split.
    if (const qsizetype hash = target.indexOf('#'); hash >= 0)
        target.truncate(hash);
    // Only the first "?" splits: "/a?b?c" gives path "/a" and query "b?c".
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    return true;
}

QByteArrayView viewOf(boost::beast::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Any status not listed here gets "Unknown" as its reason phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 405:
        return QByteArrayLiteral("Method Not Allowed");
    case 431:
        return QByteArrayLiteral("Request Header Fields Too Large");
    default:
        return QByteArrayLiteral("Unknown");
    }
}

// A failed parse carries an empty request and consumed 0.
HttpParse failedParse(Status status)
{
    HttpParse parse;
    parse.status = status;
    return parse;
}

} // namespace

HttpParse parseHttpRequest(const QByteArray &buffer, qsizetype maximumHeadBytes)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // With no blank line yet, more bytes may still complete the head, unless the buffer is already
    // past the limit: with a limit of 16384, 16385 bytes and no blank line give TooLarge.
    if (headEnd < 0)
        return failedParse(buffer.size() > maximumHeadBytes ? Status::TooLarge : Status::Incomplete);
    // The count includes the four bytes of the blank line: a blank line found at index 40 gives
    // consumed 44.
    const qsizetype consumed = headEnd + 4;
    // A head that is complete but ends beyond the limit is still too large.
    if (consumed > maximumHeadBytes)
        return failedParse(Status::TooLarge);
    // Only the head reaches the parser; any bytes after it, such as a request sent ahead, stay in
    // the buffer.
    const QByteArrayView head = QByteArrayView(buffer).first(consumed);
    if (!hasOnlyPlainLines(head))
        return failedParse(Status::Malformed);

    http::request_parser<http::empty_body> parser;
    parser.header_limit(std::uint32_t(maximumHeadBytes));
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(head.data(), std::size_t(head.size())), error);
    // Any error, an unfinished header, or the parser taking fewer bytes than the head holds all
    // count as malformed.
    if (error || !parser.is_header_done() || used != std::size_t(consumed))
        return failedParse(Status::Malformed);
    const auto &message = parser.get();
    // Beast stores the version as major times ten plus minor, so 10 means HTTP/1.0 and 11 means
    // HTTP/1.1.
    if (message.version() != 10 && message.version() != 11)
        return failedParse(Status::Malformed);

    HttpParse parse { Status::Complete, {}, consumed };
    HttpRequest &request = parse.request;
    if (!readTarget(viewOf(message.target()), request))
        return failedParse(Status::Malformed);
    request.method = viewOf(message.method_string()).toByteArray();
    // A body is never read, so it can never be taken for a request of its own: only a GET
    // without one is sure to end where its headers end (a HEAD would not even read the body
    // of its reply), and after anything else the connection is closed.
    request.announcesBody
        = parser.content_length().value_or(0) > 0 || message.count(http::field::transfer_encoding) > 0;
    // Beast's keep_alive is true for 1.1 unless the client sends "Connection: close", and for 1.0
    // only with "Connection: keep-alive".
    request.keepAlive = request.method == "GET" && !request.announcesBody && parser.keep_alive();
    return parse;
}

std::optional<QString> queryValue(const QByteArray &query, const QByteArray &key)
{
    // In "a=1&b=x%20y&a=2", key "a" gives "1" and key "b" gives "x y"; a pair without "=", such as
    // "flag", gives an empty value.
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        if (name == key)
            return QString::fromUtf8(
                QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
    }
    return std::nullopt;
}

HttpReply HttpReply::text(int status, const QString &text)
{
    return { status, QByteArrayLiteral("text/plain; charset=utf-8"), text.toUtf8(), {} };
}

QByteArray serializeReply(const HttpReply &reply, bool keepAlive)
{
    // Status 404, for example, starts with "HTTP/1.1 404 Not Found\r\n".
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    const auto header
        = [&out](const QByteArray &name, const QByteArray &value) { out += name + ": " + value + "\r\n"; };
    header("Content-Type", reply.contentType);
    // Content-Length always matches the body, so a client on a kept-open connection knows where
    // the reply ends.
    header("Content-Length", QByteArray::number(reply.body.size()));
    header("Connection", keepAlive ? "keep-alive" : "close");
    header("Cache-Control", "no-store");
    header("X-Content-Type-Options", "nosniff");
    // The extra headers follow the fixed ones; a name that repeats a fixed header is sent twice.
    for (const auto &[name, value] : reply.headers)
        header(name, value);
    return out + "\r\n" + reply.body;
}
