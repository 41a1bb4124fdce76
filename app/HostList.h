#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Why the text is not a host identity (core/HostIdentity.h) that a list or an import may hold
// (a URL, a path, spaces, characters no host name has, a name too long); nothing when it is
// one. Letters of any script are allowed.
std::optional<QString> hostNameProblem(const QString &host);

struct ListedHost
{
    QString host;
    int line = 0;
};

// A file of hosts, one a line: blank lines and everything from a "#" on are skipped, blanks
// around a host are trimmed. Each host is kept once, at its first line, in its identity's
// written form.
struct HostList
{
    QList<ListedHost> hosts;
    // "line N: ..." for each line that holds no host name.
    QStringList malformedLines;
    // "line N: HOST repeats line M; checked once" for each later line of a host.
    QStringList repeatedLines;
};

HostList parseHostList(const QString &text);
