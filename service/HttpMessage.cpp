#include <service/HttpMessage.h>

#include <algorithm>

namespace {

using Status = HttpParse::Status;

constexpr QByteArrayView lineEnd { "\r\n" };

bool isTokenChar(char c)
{
    static constexpr QByteArrayView extra { "!#$%&'*+-.^_`|~" };
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || extra.contains(c);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isVisible(char c)
{
    return c > 0x20 && c < 0x7f;
}

bool hasControlCharacter(QByteArrayView text)
{
    // Tabs may stand in header values; every other control character is refused.
    return std::any_of(
        text.begin(), text.end(), [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; });
}

QList<QByteArray> splitLines(const QByteArray &head)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype at = head.indexOf(lineEnd); at >= 0; at = head.indexOf(lineEnd, from)) {
        lines << head.mid(from, at - from);
        from = at + lineEnd.size();
    }
    lines << head.mid(from);
    return lines;
}

struct HeaderFacts
{
    bool wantsClose = false;
    bool wantsKeepAlive = false;
    bool hasBody = false;
};

bool readHeader(const QByteArray &line, HeaderFacts &facts)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
        return false;
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "connection") {
        for (const QByteArray &option : value.toLower().split(',')) {
            facts.wantsClose |= option.trimmed() == "close";
            facts.wantsKeepAlive |= option.trimmed() == "keep-alive";
        }
    } else if (name == "content-length") {
        bool isNumber = false;
        const qulonglong length = value.toULongLong(&isNumber);
        if (!isNumber
            || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        facts.hasBody |= length > 0;
    } else if (name == "transfer-encoding") {
        facts.hasBody = true;
    }
    return true;
}

bool readRequestLine(const QByteArray &line, HttpRequest &request, bool &isHttp11)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')
        || !std::all_of(parts[1].begin(), parts[1].end(), isVisible))
        return false;
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return false;
    isHttp11 = parts[2] == "HTTP/1.1";
    request.method = parts[0];
    QByteArray target = parts[1];
    if (const qsizetype hash = target.indexOf('#'); hash >= 0)
        target.truncate(hash);
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    return true;
}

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
    if (headEnd < 0)
        return failedParse(buffer.size() > maximumHeadBytes ? Status::TooLarge : Status::Incomplete);
    const qsizetype consumed = headEnd + 4;
    if (consumed > maximumHeadBytes)
        return failedParse(Status::TooLarge);

    const QByteArray head = buffer.left(headEnd);
    if (head.count('\n') != head.count("\r\n"))
        return failedParse(Status::Malformed);
    const QList<QByteArray> lines = splitLines(head);
    if (std::any_of(lines.begin(), lines.end(), [](const QByteArray &l) { return l.contains('\r'); }))
        return failedParse(Status::Malformed);

    HttpParse parse { Status::Complete, {}, consumed };
    bool isHttp11 = false;
    if (!readRequestLine(lines.first(), parse.request, isHttp11))
        return failedParse(Status::Malformed);
    HeaderFacts facts;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (hasControlCharacter(lines[i]) || !readHeader(lines[i], facts))
            return failedParse(Status::Malformed);
    }
    // Only a GET without a body is sure to end where its headers end: after anything else
    // (a HEAD would not even read the body of its reply) the connection is closed.
    parse.request.announcesBody = facts.hasBody;
    parse.request.keepAlive = parse.request.method == "GET" && !facts.hasBody
        && (isHttp11 ? !facts.wantsClose : facts.wantsKeepAlive);
    return parse;
}

std::optional<QString> queryValue(const QByteArray &query, const QByteArray &key)
{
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
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    const auto header
        = [&out](const QByteArray &name, const QByteArray &value) { out += name + ": " + value + "\r\n"; };
    header("Content-Type", reply.contentType);
    header("Content-Length", QByteArray::number(reply.body.size()));
    header("Connection", keepAlive ? "keep-alive" : "close");
    header("Cache-Control", "no-store");
    header("X-Content-Type-Options", "nosniff");
    for (const auto &[name, value] : reply.headers)
        header(name, value);
    return out + "\r\n" + reply.body;
}
