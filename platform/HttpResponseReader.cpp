#include <platform/HttpResponseReader.h>

#include <QList>

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

bool hasToken(const QByteArray &value, const QByteArray &token)
{
    const QList<QByteArray> tokens = value.split(',');
    return std::any_of(tokens.cbegin(), tokens.cend(),
        [&token](const QByteArray &each) { return each.trimmed().compare(token, Qt::CaseInsensitive) == 0; });
}

// A decimal or hexadecimal number made of digits only, small enough to hold a size.
std::optional<qint64> parseSize(std::string_view text, int base)
{
    qint64 value = 0;
    if (text.empty() || text.size() > 15 || text.front() == '-')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

HttpResponseReader::HttpResponseReader(qint64 maximumBodyBytes)
    : m_maximumBodyBytes(maximumBodyBytes)
{
}

HttpResponseReader::Progress HttpResponseReader::read(std::string_view bytes)
{
    m_started = m_started || !bytes.empty();
    while (!bytes.empty() && readStep(bytes)) { }
    return progress();
}

bool HttpResponseReader::readStep(std::string_view &bytes)
{
    switch (m_phase) {
    case Phase::Head:
        return readHead(bytes);
    case Phase::Body:
    case Phase::ChunkData:
        return readBody(bytes);
    case Phase::ChunkSize:
        return readChunkSize(bytes);
    case Phase::ChunkDataEnd:
        return readChunkDataEnd(bytes);
    case Phase::Trailers:
        return readTrailers(bytes);
    case Phase::Done:
        // More than the response: whatever it is, the connection is not in a known state.
        m_keepAlive = false;
        return false;
    case Phase::Failed:
        return false;
    }
    return false;
}

HttpResponseReader::Progress HttpResponseReader::readEnd()
{
    if (m_phase == Phase::Body && m_framing == Framing::UntilEnd)
        m_phase = Phase::Done;
    if (m_phase != Phase::Done && m_phase != Phase::Failed)
        fail(QStringLiteral("the connection closed before the response ended"));
    return progress();
}

HttpResponseReader::Progress HttpResponseReader::progress() const
{
    switch (m_phase) {
    case Phase::Done:
        return Progress::Complete;
    case Phase::Failed:
        return Progress::Failed;
    default:
        return Progress::NeedMore;
    }
}

bool HttpResponseReader::fail(const QString &why)
{
    m_phase = Phase::Failed;
    m_failure = why;
    return false;
}

bool HttpResponseReader::readHead(std::string_view &bytes)
{
    const qsizetype searchFrom = std::max<qsizetype>(0, m_head.size() - qsizetype(headEnd.size() - 1));
    const qsizetype before = m_head.size();
    m_head.append(bytes.data(), qsizetype(bytes.size()));
    const qsizetype end = m_head.indexOf(QByteArrayView(headEnd.data(), headEnd.size()), searchFrom);
    if (end < 0) {
        bytes = {};
        return m_head.size() <= maximumHeadBytes || fail(QStringLiteral("response head too large"));
    }
    const qsizetype headSize = end + qsizetype(headEnd.size());
    bytes.remove_prefix(size_t(headSize - before));
    m_head.truncate(headSize);
    return parseHead(std::exchange(m_head, {}));
}

bool HttpResponseReader::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.left(head.size() - qsizetype(headEnd.size())).split('\n');
    const QByteArray statusLine = lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0);
    const bool http11 = statusLine.startsWith("HTTP/1.1 ");
    const std::optional<qint64> status = statusLine.size() >= 12
            && (http11 || statusLine.startsWith("HTTP/1.0 "))
            && (statusLine.size() == 12 || statusLine.at(12) == ' ')
        ? parseSize(std::string_view(statusLine.constData() + 9, 3), 10)
        : std::nullopt;
    if (!status || *status < 100)
        return fail(QStringLiteral("not an HTTP/1.x status line"));
    if (*status < 200) {
        // An interim response: the final one follows.
        if (*status == 101)
            return fail(QStringLiteral("unasked protocol switch"));
        return true;
    }
    m_statusCode = int(*status);
    m_keepAlive = http11;

    std::optional<qint64> contentLength;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail(QStringLiteral("malformed header line"));
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const std::optional<qint64> length
                = parseSize(std::string_view(value.constData(), value.size()), 10);
            if (!length || (contentLength && *contentLength != *length))
                return fail(QStringLiteral("bad Content-Length"));
            contentLength = length;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().endsWith("chunked");
        } else if (name == "connection") {
            if (hasToken(value, "close"))
                m_keepAlive = false;
            else if (hasToken(value, "keep-alive"))
                m_keepAlive = true;
        }
    }

    if (m_statusCode == 204 || m_statusCode == 304) {
        m_framing = Framing::None;
        m_phase = Phase::Done;
    } else if (chunked) {
        m_framing = Framing::Chunked;
        m_phase = Phase::ChunkSize;
    } else if (contentLength) {
        m_framing = Framing::Length;
        m_remaining = *contentLength;
        m_phase = m_remaining == 0 ? Phase::Done : Phase::Body;
    } else {
        m_framing = Framing::UntilEnd;
        m_phase = Phase::Body;
    }
    return true;
}

bool HttpResponseReader::readBody(std::string_view &bytes)
{
    if (m_framing == Framing::UntilEnd) {
        appendBody(bytes);
        bytes = {};
        return true;
    }
    const size_t taken = size_t(std::min<qint64>(m_remaining, qint64(bytes.size())));
    appendBody(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    m_remaining -= qint64(taken);
    if (m_remaining == 0 && m_phase != Phase::Done)
        m_phase = m_phase == Phase::ChunkData ? Phase::ChunkDataEnd : Phase::Done;
    return true;
}

void HttpResponseReader::appendBody(std::string_view bytes)
{
    const qint64 room = m_maximumBodyBytes - m_body.size();
    if (qint64(bytes.size()) <= room) {
        m_body.append(bytes.data(), qsizetype(bytes.size()));
        return;
    }
    m_body.append(bytes.data(), qsizetype(room));
    m_bodyTooLarge = true;
    m_phase = Phase::Done;
}

bool HttpResponseReader::takeLine(std::string_view &bytes)
{
    const size_t newline = bytes.find('\n');
    const size_t taken = newline == std::string_view::npos ? bytes.size() : newline + 1;
    m_line.append(bytes.data(), qsizetype(taken));
    bytes.remove_prefix(taken);
    if (m_line.size() > maximumHeadBytes)
        fail(QStringLiteral("chunk line too long"));
    if (newline == std::string_view::npos || m_phase == Phase::Failed)
        return false;
    m_line.chop(m_line.endsWith("\r\n") ? 2 : 1);
    return true;
}

bool HttpResponseReader::readChunkSize(std::string_view &bytes)
{
    if (!takeLine(bytes))
        return m_phase != Phase::Failed;
    const QByteArray sizeText = std::exchange(m_line, {}).split(';').first().trimmed();
    const std::optional<qint64> size = parseSize(std::string_view(sizeText.constData(), sizeText.size()), 16);
    if (!size)
        return fail(QStringLiteral("bad chunk size"));
    m_remaining = *size;
    m_phase = m_remaining == 0 ? Phase::Trailers : Phase::ChunkData;
    return true;
}

bool HttpResponseReader::readChunkDataEnd(std::string_view &bytes)
{
    if (!takeLine(bytes))
        return m_phase != Phase::Failed;
    if (!std::exchange(m_line, {}).isEmpty())
        return fail(QStringLiteral("chunk longer than its size"));
    m_phase = Phase::ChunkSize;
    return true;
}

bool HttpResponseReader::readTrailers(std::string_view &bytes)
{
    if (!takeLine(bytes))
        return m_phase != Phase::Failed;
    if (std::exchange(m_line, {}).isEmpty())
        m_phase = Phase::Done;
    return true;
}
