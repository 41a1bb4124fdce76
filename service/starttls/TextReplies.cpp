#include <service/starttls/TextReplies.h>

namespace {

bool startsWithCode(const QByteArray &line)
{
    const auto isDigit = [&line](qsizetype at) { return line.at(at) >= '0' && line.at(at) <= '9'; };
    return line.size() >= 3 && isDigit(0) && isDigit(1) && isDigit(2);
}

bool isFinalCodedLine(const QByteArray &line)
{
    return startsWithCode(line) && (line.size() == 3 || line.at(3) == ' ');
}

} // namespace

std::optional<QByteArray> takeLine(QByteArray &received)
{
    const qsizetype end = received.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = received.left(end);
    received.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QList<QByteArray>> takeCodedReply(QByteArray &received)
{
    // Nothing is taken until the final line is there, so that an incomplete reply is read
    // again whole with the next bytes.
    QByteArray rest = received;
    QList<QByteArray> lines;
    while (const auto line = takeLine(rest)) {
        lines << *line;
        // A first line without a code ends the reply at once: it is of another protocol.
        if (isFinalCodedLine(*line) || !startsWithCode(lines.first())) {
            received = rest;
            return lines;
        }
    }
    return std::nullopt;
}

QByteArray replyCode(const QList<QByteArray> &reply)
{
    return reply.isEmpty() ? QByteArray() : reply.last().left(3);
}
