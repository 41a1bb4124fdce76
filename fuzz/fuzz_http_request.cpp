// Feeds arbitrary bytes to the service's HTTP request reader, as a client could send them.
// Besides not crashing, a request it accepts must be one the service can answer safely:
// it ends at the first blank line, within the size limit, reads the same without the
// bytes that follow it, and keeps its connection open only when nothing can follow it
// unread.
#include <service/HttpConnection.h>
#include <service/HttpMessage.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using Status = HttpParse::Status;

// Small enough that the fuzzer reaches it easily.
constexpr qsizetype smallLimit = 64;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sameRequest(const HttpParse &a, const HttpParse &b)
{
    return a.status == b.status && a.consumed == b.consumed && a.request.method == b.request.method
        && a.request.path == b.request.path && a.request.query == b.request.query
        && a.request.keepAlive == b.request.keepAlive && a.request.announcesBody == b.request.announcesBody;
}

bool isVisibleText(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; });
}

void checkComplete(const QByteArray &buffer, const HttpParse &parse, qsizetype limit)
{
    const HttpRequest &request = parse.request;
    require(parse.consumed >= 4 && parse.consumed <= std::min(buffer.size(), limit));
    require(parse.consumed == buffer.indexOf("\r\n\r\n") + 4);
    require(!request.method.isEmpty() && request.path.startsWith('/'));
    require(isVisibleText(request.path) && isVisibleText(request.query));
    require(!request.keepAlive || (request.method == "GET" && !request.announcesBody));
    // What follows the request never changes how the request reads.
    require(sameRequest(parseHttpRequest(buffer.left(parse.consumed), limit), parse));
    // Nor does cutting it short make it anything but incomplete.
    require(parseHttpRequest(buffer.left(parse.consumed - 1), limit).status == Status::Incomplete);

    for (const QByteArray &key : { QByteArrayLiteral("host"), QByteArrayLiteral("page") }) {
        const std::optional<QString> value = queryValue(request.query, key);
        const QByteArray reply
            = serializeReply(HttpReply::text(200, value.value_or(QString())), request.keepAlive);
        require(reply.startsWith("HTTP/1.1 200 OK\r\n"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const qsizetype serviceLimit = ConnectionLimits().maximumHeadBytes;
    const QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));

    const HttpParse parse = parseHttpRequest(buffer, serviceLimit);
    if (parse.status == Status::Incomplete)
        require(!buffer.contains("\r\n\r\n") && buffer.size() <= serviceLimit);
    else if (parse.status == Status::Complete)
        checkComplete(buffer, parse, serviceLimit);
    else
        require(parse.consumed == 0);

    // A request within a smaller limit reads the same under the larger one.
    const HttpParse small = parseHttpRequest(buffer, smallLimit);
    if (small.status == Status::Complete) {
        require(sameRequest(small, parse));
        checkComplete(buffer, small, smallLimit);
    } else if (small.status == Status::Malformed) {
        require(parse.status == Status::Malformed);
    }
    return 0;
}
