#include <app/HostList.h>

#include <core/ServiceRequests.h>

#include <QHash>

namespace {

bool isHostCharacter(QChar character)
{
    static const QString punctuation = u".-_:[]"_qs;
    return character.isLetterOrNumber() || character.isMark() || punctuation.contains(character);
}

// The host after a protocol's scheme ("smtp://"), which names how it is checked, not a URL.
QString withoutProtocol(const QString &host)
{
    for (const QLatin1StringView scheme : upgradeProtocolSchemes) {
        const QString prefix = scheme + u"://"_qs;
        if (host.startsWith(prefix, Qt::CaseInsensitive))
            return host.mid(prefix.size());
    }
    return host;
}

} // namespace

std::optional<QString> hostNameProblem(const QString &host)
{
    const QString name = withoutProtocol(host);
    if (name.isEmpty())
        return u"the host name is empty"_qs;
    if (name.contains(u"://"_qs))
        return u"\"%1\" is a URL; give the host name alone"_qs.arg(host);
    if (name.contains(u'/'))
        return u"\"%1\" has a path; give the host name alone"_qs.arg(host);
    for (const QChar character : name) {
        if (character.isSpace())
            return u"\"%1\" has a space inside; give one host name a line"_qs.arg(host);
        if (!isHostCharacter(character))
            return u"\"%1\" has the character '%2', which no host name has"_qs.arg(host, QString(character));
    }
    return std::nullopt;
}

HostList parseHostList(const QString &text)
{
    HostList list;
    QHash<QString, int> firstLines;
    const QStringList lines = text.split(u'\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int line = int(index) + 1;
        const QString host = lines[index].section(u'#', 0, 0).trimmed();
        if (host.isEmpty())
            continue;
        if (const auto problem = hostNameProblem(host)) {
            list.malformedLines << u"line %1: %2"_qs.arg(QString::number(line), *problem);
            continue;
        }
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
