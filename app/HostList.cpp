/*
 * Checks single host names and turns a text of one host per line into a list of distinct hosts.
 * hostNameProblem accepts whatever canonicalHostIdentity accepts. Otherwise it looks for the most
 * specific reason, in this order: a URL, a path, whitespace, a character no host name has, and
 * then a general description. parseHostList applies it to each line and compares repeats by
 * canonical identity, so two spellings of one host collide.
 */
#include <app/HostList.h>

#include <core/HostIdentity.h>

#include <QHash>

namespace {

bool isHostCharacter(QChar character)
{
    // The colon and brackets let ports and bracketed IPv6 addresses through this check.
    static const QString punctuation = u".-_:[]"_qs;
    return character.isLetterOrNumber() || character.isMark() || punctuation.contains(character);
}

// Messages quote the text; a text far longer than any host name is cut.
QString quoted(const QString &host)
{
    constexpr qsizetype longestQuote = 80;
    // For example, a text of 100 characters is quoted as its first 80 followed by "...".
    return u'"' + (host.size() > longestQuote ? host.left(longestQuote) + u"..."_qs : host) + u'"';
}

} // namespace

std::optional<QString> hostNameProblem(const QString &host)
{
    if (host.isEmpty())
        return u"the host name is empty"_qs;
    if (canonicalHostIdentity(host))
        return std::nullopt;
    if (host.contains(u"://"_qs))
        return u"%1 is a URL; give the host name alone"_qs.arg(quoted(host));
    if (host.contains(u'/'))
        return u"%1 has a path; give the host name alone"_qs.arg(quoted(host));
    for (const QChar character : host) {
        if (character.isSpace())
            return u"%1 has a space inside; give one host name a line"_qs.arg(quoted(host));
        if (!isHostCharacter(character))
            return u"%1 has the character '%2', which no host name has"_qs.arg(
                quoted(host), QString(character));
    }
    return u"%1 is not a host name: a DNS name of at most 253 characters or an IP address, with a port "
           "unless it is 443"_qs.arg(quoted(host));
}

HostList parseHostList(const QString &text)
{
    HostList list;
    QHash<QString, int> firstLines;
    // Splitting on LF alone leaves a CR at the end of a CRLF line; trimmed() then removes it.
    const QStringList lines = text.split(u'\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int line = int(index) + 1;
        const QString text = lines[index].section(u'#', 0, 0).trimmed();
        if (text.isEmpty())
            continue;
        if (const auto problem = hostNameProblem(text)) {
            list.malformedLines << u"line %1: %2"_qs.arg(QString::number(line), *problem);
            continue;
        }
        // "Same.example" and "same.example." are the host "same.example" once.
        const QString host = *canonicalHostIdentity(text);
        if (const auto first = firstLines.constFind(host); first != firstLines.cend()) {
            list.repeatedLines << u"line %1: %2 repeats line %3; checked once"_qs.arg(
                QString::number(line), host, QString::number(*first));
            continue;
        }
        firstLines.insert(host, line);
        list.hosts << ListedHost { host, line };
    }
    return list;
}
