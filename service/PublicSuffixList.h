#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// The public suffix list (the names under which anyone may register a name of their own:
// "com", "co.uk", "github.io"), read from Debian's publicsuffix package. A wildcard
// certificate for "*.co.uk" would cover every registrant's host at once.
class PublicSuffixList
{
public:
    static constexpr QLatin1StringView debianListFile { "/usr/share/publicsuffix/public_suffix_list.dat" };

    // Empty: then only single-label names are public suffixes.
    PublicSuffixList() = default;
    // The rules of a list in the format of the public list; IDN rules are kept in their
    // ASCII form.
    static PublicSuffixList fromText(const QByteArray &text);
    // The list in `path`; empty when it cannot be read.
    static PublicSuffixList fromFile(const QString &path = debianListFile);

    // Whether `name` (ASCII, lower case, no trailing dot) is a public suffix by the list's
    // rules, wildcards and exceptions included; a name of one label always is.
    bool isPublicSuffix(const QByteArray &name) const;
    qsizetype size() const { return m_rules.size() + m_wildcards.size() + m_exceptions.size(); }

private:
    QSet<QByteArray> m_rules;
    QSet<QByteArray> m_wildcards; // "*.ck" kept as "ck"
    QSet<QByteArray> m_exceptions; // "!www.ck" kept as "www.ck"
};
