/*
 * Talks to systemd through two environment variables. A state string is sent as one datagram to
 * the socket named in NOTIFY_SOCKET. When JOURNAL_STREAM matches standard error, Qt's message
 * pattern switches to syslog priority prefixes. Each function returns false and changes nothing
 * when its variable is absent or does not apply.
 */
#include <service/SystemdIntegration.h>

#include <QString>
#include <QtGlobal>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool isStandardErrorTheJournal()
{
    // "device:inode" of the stream systemd connected; a child that redirected its standard
    // error inherits the variable but no longer writes to that stream.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat status = {};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &status) != 0)
        return false;
    // Compares the variable, for example "8:12345", with the device and inode that fstat reports
    // for standard error.
    return stream
        == QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

} // namespace

bool notifySystemd(const QByteArray &state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must be absolute or start with "@", and must be shorter than sun_path.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)
        || (path.front() != '/' && path.front() != '@'))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (path.front() == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    const int socketFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return false;
    // The length covers exactly the path bytes. For an abstract socket this matters, because any
    // bytes beyond the path would become part of its name.
    const auto addressLength = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    const ssize_t sent = ::sendto(socketFd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr *>(&address), addressLength);
    ::close(socketFd);
    // True only when the whole message went out in the one datagram.
    return sent == state.size();
}

bool logToJournalWhenThere()
{
    if (!isStandardErrorTheJournal())
        return false;
    // Each line gets its priority, such as "<6>" for info or "<4>" for warning, then the category
    // when there is one, then the message; there is no time stamp.
    qSetMessagePattern(QStringLiteral("%{if-debug}<7>%{endif}%{if-info}<6>%{endif}%{if-warning}<4>%{endif}"
                                      "%{if-critical}<3>%{endif}%{if-fatal}<2>%{endif}"
                                      "%{if-category}%{category}: %{endif}%{message}"));
    return true;
}
