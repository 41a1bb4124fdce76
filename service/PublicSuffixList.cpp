/*
 * Parses a public suffix rule list into three sets (plain rules, wildcard bases and exception
 * names) and answers whether a name is a public suffix with lookups in those sets. fromFile reads
 * the whole file and hands it to fromText, and an unreadable file gives an empty list.
 * isPublicSuffix compares names as given, so callers must pass them in ASCII lower case, as the
 * rules are stored.
 */
#include <service/PublicSuffixList.h>

#include <QFile>
#include <QUrl>

namespace {

QByteArray asciiRule(const QByteArray &rule)
{
    const bool ascii = std::all_of(rule.begin(), rule.end(), [](char c) { return uchar(c) < 0x80; });
    // Pure-ASCII rules are only lower-cased; any other rule is converted with QUrl::toAce, so that
    // it matches names given in their ACE form.
    return ascii ? rule.toLower() : QUrl::toAce(QString::fromUtf8(rule));
}

} // namespace

PublicSuffixList PublicSuffixList::fromText(const QByteArray &text)
{
    PublicSuffixList list;
    for (QByteArray line : text.split('\n')) {
        // A rule is the first word of its line; comments start with two slashes.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith("//"))
            continue;
        // Anything after the first space on the line is ignored.
        line = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
        if (line.startsWith("*."))
            list.m_wildcards.insert(asciiRule(line.mid(2)));
        else if (line.startsWith('!'))
            list.m_exceptions.insert(asciiRule(line.mid(1)));
        else
            list.m_rules.insert(asciiRule(line));
    }
    // Drops an empty rule, so that it does not count in size().
    list.m_rules.remove(QByteArray());
    return list;
}

PublicSuffixList PublicSuffixList::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromText(file.readAll());
}

bool PublicSuffixList::isPublicSuffix(const QByteArray &name) const
{
    if (name.isEmpty())
        return false;
    const qsizetype firstDot = name.indexOf('.');
    if (firstDot < 0)
        return true; // the list's implicit rule "*": every top-level name
    if (m_rules.contains(name))
        return true;
    return m_wildcards.contains(name.mid(firstDot + 1)) && !m_exceptions.contains(name);
}
