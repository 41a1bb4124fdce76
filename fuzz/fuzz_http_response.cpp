// Feeds arbitrary bytes to the app's HTTP response reader, as a hostile or broken server
// could send them. Besides not crashing or hanging, what it reads must not depend on how the
// bytes were cut into reads, a body never passes its limit and a cut one never keeps its
// connection, a smaller limit cuts the same body at that size, and nothing after a complete
// response changes it.
#include <platform/HttpResponseReader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using Progress = HttpResponseReader::Progress;

// Small enough that the fuzzer reaches both easily.
constexpr qint64 largeLimit = 64;
constexpr qint64 smallLimit = 7;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Reading
{
    Progress progress = Progress::NeedMore;
    int status = 0;
    QByteArray body;
    bool tooLarge = false;
    bool keepsOpen = false;

    bool operator==(const Reading &) const = default;
};

// Feeds the bytes in pieces of `pieceSize`, then the end of the connection when `ends`.
Reading readInPieces(std::string_view bytes, size_t pieceSize, qint64 limit, bool ends)
{
    HttpResponseReader reader(limit);
    Progress progress = Progress::NeedMore;
    for (size_t at = 0; at < bytes.size(); at += pieceSize) {
        const Progress next = reader.read(bytes.substr(at, pieceSize));
        // An outcome, once reached, stays.
        require(progress == Progress::NeedMore || next == progress);
        progress = next;
    }
    if (ends && progress == Progress::NeedMore) {
        progress = reader.readEnd();
        require(progress != Progress::NeedMore);
    }
    require(reader.hasStarted() == !bytes.empty());
    require(progress != Progress::Failed || (!reader.failure().isEmpty() && !reader.keepsConnectionOpen()));
    if (progress != Progress::Complete)
        return { progress, 0, QByteArray(), false, false };
    return { progress, reader.statusCode(), reader.body(), reader.bodyTooLarge(),
        reader.keepsConnectionOpen() };
}

// The same outcome, or a malformed head that one way of reading saw before its end and the
// other waits out: the parser checks header lines as they come only when they come together.
bool sameOutcome(const Reading &a, const Reading &b)
{
    const auto failedEarly = [](const Reading &failed, const Reading &waiting) {
        return failed.progress == Progress::Failed && waiting.progress == Progress::NeedMore;
    };
    return a == b || failedEarly(a, b) || failedEarly(b, a);
}

void checkComplete(const Reading &reading, qint64 limit)
{
    require(reading.status >= 200 && reading.status <= 999);
    require(reading.body.size() <= limit);
    require(!reading.tooLarge || (reading.body.size() == limit && !reading.keepsOpen));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says how the rest is cut into reads and whether the connection ends.
    const size_t pieceSize = size_t(data[0] & 0x3f) + 1;
    const bool ends = data[0] & 0x40;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    const Reading whole = readInPieces(bytes, std::max<size_t>(bytes.size(), 1), largeLimit, ends);
    require(sameOutcome(readInPieces(bytes, pieceSize, largeLimit, ends), whole));
    require(sameOutcome(readInPieces(bytes, 1, largeLimit, ends), whole));
    if (whole.progress != Progress::Complete)
        return 0;
    checkComplete(whole, largeLimit);

    // A smaller limit reads the same response, its body cut at that limit when longer, and
    // a body of exactly the limit whole.
    const Reading small = readInPieces(bytes, pieceSize, smallLimit, ends);
    require(small.progress == Progress::Complete);
    checkComplete(small, smallLimit);
    if (whole.body.size() > smallLimit)
        require(small.tooLarge && small.status == whole.status && small.body == whole.body.left(smallLimit));
    else
        require(small == whole);
    return 0;
}
