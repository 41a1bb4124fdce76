#include <platform/HttpResponseReader.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>
#include <limits>

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// A body kept in memory up to a size limit: a byte past it stops the parser with body_limit,
// which ends the response as cut. A body of exactly the limit is whole.
struct CappedBody
{
    struct value_type
    {
        QByteArray bytes;
        qint64 limit = 0;
        bool cut = false;
    };

    class reader
    {
    public:
        template<bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body)
            : m_body(body)
        {
        }

        void init(const boost::optional<std::uint64_t> &, boost::system::error_code &error) { error = {}; }

        template<class Buffers> size_t put(const Buffers &buffers, boost::system::error_code &error)
        {
            error = {};
            size_t taken = 0;
            for (auto each = asio::buffer_sequence_begin(buffers); each != asio::buffer_sequence_end(buffers);
                 ++each) {
                const asio::const_buffer buffer = *each;
                const qint64 room = m_body.limit - m_body.bytes.size();
                const qsizetype kept = qsizetype(std::min<qint64>(room, qint64(buffer.size())));
                m_body.bytes.append(static_cast<const char *>(buffer.data()), kept);
                taken += size_t(kept);
                if (size_t(kept) < buffer.size()) {
                    m_body.cut = true;
                    error = http::error::body_limit;
                    break;
                }
            }
            return taken;
        }

        void finish(boost::system::error_code &error) { error = {}; }

    private:
        value_type &m_body;
    };
};

// Whether the Transfer-Encoding fields name the chunked coding and nothing else.
bool isChunkedAlone(const http::fields &fields)
{
    int codings = 0;
    bool chunked = true;
    const auto [first, last] = fields.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field)
        for (const auto coding : http::token_list(field->value())) {
            ++codings;
            chunked = chunked && boost::beast::iequals(coding, "chunked");
        }
    return codings == 1 && chunked;
}

} // namespace

struct HttpResponseReader::Parser
{
    http::response_parser<CappedBody> message;
};

HttpResponseReader::HttpResponseReader(qint64 maximumBodyBytes)
    : m_maximumBodyBytes(maximumBodyBytes)
{
    startMessage();
}

HttpResponseReader::~HttpResponseReader() = default;

const QByteArray &HttpResponseReader::body() const
{
    return m_parser->message.get().body().bytes;
}

bool HttpResponseReader::bodyTooLarge() const
{
    return m_parser->message.get().body().cut;
}

void HttpResponseReader::startMessage()
{
    m_parser = std::make_unique<Parser>();
    http::response_parser<CappedBody> &parser = m_parser->message;
    parser.header_limit(std::uint32_t(maximumHeadBytes));
    // The body's own limit cuts it instead: a length above the limit is no reason to refuse.
    // (No limit at all, boost::none, compares as below every length in this Boost.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.get().body().limit = m_maximumBodyBytes;
    m_headTaken = false;
    m_headBytes = 0;
}

HttpResponseReader::Progress HttpResponseReader::read(std::string_view bytes)
{
    m_started = m_started || !bytes.empty();
    bool allTaken = true;
    if (m_progress != Progress::NeedMore) {
        allTaken = bytes.empty();
    } else if (m_pending.isEmpty()) {
        const size_t taken = parse(bytes);
        allTaken = taken == bytes.size();
        if (m_progress == Progress::NeedMore)
            m_pending = QByteArray(bytes.data() + taken, qsizetype(bytes.size() - taken));
    } else {
        m_pending.append(bytes.data(), qsizetype(bytes.size()));
        const size_t taken = parse(std::string_view(m_pending.constData(), size_t(m_pending.size())));
        allTaken = qsizetype(taken) == m_pending.size();
        m_pending.remove(0, qsizetype(taken));
    }
    // More than the response: whatever it is, the connection is not in a known state.
    m_keepsOpen = m_keepsOpen && allTaken;
    if (m_progress != Progress::NeedMore)
        m_pending.clear();
    return m_progress;
}

size_t HttpResponseReader::parse(std::string_view bytes)
{
    size_t taken = 0;
    while (taken < bytes.size() && parseStep(bytes.substr(taken), taken)) { }
    return taken;
}

// Returns whether the parser may take more of the bytes. It is shown at most a head's worth
// at a time: a head, a chunk line or trailers that do not end within it are too long,
// whether they came in one read or in many.
bool HttpResponseReader::parseStep(std::string_view bytes, size_t &taken)
{
    http::response_parser<CappedBody> &parser = m_parser->message;
    const std::string_view window = bytes.substr(0, size_t(maximumHeadBytes));
    const bool inHead = !parser.is_header_done();
    boost::system::error_code error;
    const size_t used = parser.put(asio::buffer(window.data(), window.size()), error);
    taken += used;
    // The parser takes complete header lines as they come and holds only the bytes of one
    // read to its limit: the head's size over all reads is ours to count.
    m_headBytes += inHead ? qint64(used) : 0;
    if (m_headBytes > maximumHeadBytes)
        return fail(QStringLiteral("head too long"));
    if (error == http::error::need_more) {
        const bool cutByTheWindow = window.size() < bytes.size();
        if (cutByTheWindow && used == 0)
            return fail(QStringLiteral("head, chunk line or trailer too long"));
        return cutByTheWindow;
    }
    if (error == http::error::body_limit && bodyTooLarge()) {
        m_progress = Progress::Complete;
        m_keepsOpen = false;
        return false;
    }
    if (error)
        return fail(QString::fromStdString(error.message()));
    if (parser.is_header_done() && !m_headTaken && !takeHead())
        return false;
    if (parser.is_done())
        return finishMessage();
    return used > 0;
}

bool HttpResponseReader::takeHead()
{
    m_headTaken = true;
    const http::response_parser<CappedBody>::value_type &head = m_parser->message.get();
    const unsigned status = head.result_int();
    if ((head.version() != 10 && head.version() != 11) || status < 100)
        return fail(QStringLiteral("not an HTTP/1.x status line"));
    if (status == 101)
        return fail(QStringLiteral("unasked protocol switch"));
    if (status < 200)
        return true; // an interim response: the final one follows
    // A coding other than chunked would leave the body to the end of the connection, a length
    // beside it would mean two framings at once: we ask for none, so none may come.
    if (head.count(http::field::transfer_encoding) > 0 && (head.version() != 11 || !isChunkedAlone(head)))
        return fail(QStringLiteral("unsupported transfer coding"));
    m_statusCode = int(status);
    m_parser->message.eager(true);
    return true;
}

bool HttpResponseReader::finishMessage()
{
    if (m_statusCode == 0) {
        startMessage();
        return true;
    }
    m_progress = Progress::Complete;
    m_keepsOpen = m_parser->message.keep_alive();
    return false;
}

HttpResponseReader::Progress HttpResponseReader::readEnd()
{
    if (m_progress != Progress::NeedMore)
        return m_progress;
    boost::system::error_code error;
    http::response_parser<CappedBody> &parser = m_parser->message;
    if (parser.got_some())
        parser.put_eof(error);
    if (!parser.got_some() || error || !parser.is_done() || m_statusCode == 0) {
        fail(QStringLiteral("the connection closed before the response ended"));
        return m_progress;
    }
    // A body that runs until the end of the connection.
    m_progress = Progress::Complete;
    m_keepsOpen = false;
    return m_progress;
}

bool HttpResponseReader::fail(const QString &why)
{
    m_progress = Progress::Failed;
    m_keepsOpen = false;
    m_failure = why;
    return false;
}
