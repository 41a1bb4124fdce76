/*
 * Decides whether the default route can carry traffic by parsing the kernel's routing tables as
 * text, then asking the kernel about each interface found. defaultRouteInterfaces turns the two
 * /proc tables into one list of interface names without duplicates, IPv4 routes first, then IPv6.
 * defaultRouteReachabilityFlags reads both files, opens one datagram socket for SIOCGIFFLAGS
 * queries, and sets Reachable at the first interface that is up, running and not the loopback. The
 * parsing takes byte arrays, so it works on any table text, not only text read from /proc.
 */
#include <platform/NetworkReachability.h>

#include <QFile>

#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Columns of /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
constexpr int ipv4Interface = 0, ipv4Destination = 1, ipv4Flags = 3, ipv4Mask = 7;
// Columns of /proc/net/ipv6_route: dest dest_len src src_len next_hop metric refcnt use flags iface
constexpr int ipv6Destination = 0, ipv6PrefixLength = 1, ipv6Flags = 8, ipv6Interface = 9;

// The flags column is hex text. For example, "0003" parses to 3, which has RTF_UP and lacks
// RTF_REJECT, so the route counts. Text that is not hex leaves ok false, and the route does not
// count.
bool isUsableRoute(const QByteArray &hexFlags)
{
    bool ok = false;
    const uint flags = hexFlags.toUInt(&ok, 16);
    return ok && (flags & RTF_UP) && !(flags & RTF_REJECT);
}

// True only when every character is '0', as in "00000000". An empty field is not zero, so a blank
// column never marks a default route.
bool isZero(const QByteArray &hex)
{
    return !hex.isEmpty() && hex.count('0') == hex.size();
}

// `columns` is the least number of fields a line must have, so that isDefault and flagsColumn
// index inside the list: 8 for IPv4 (mask index 7 + 1) and 10 for IPv6.
template<typename IsDefault>
void collectDefaultRoutes(const QByteArray &table, int columns, int interfaceColumn, int flagsColumn,
    IsDefault isDefault, QStringList &interfaces)
{
    for (const QByteArray &line : table.split('\n')) {
        // simplified collapses runs of spaces and tabs into single spaces, so split gives one
        // field per column. The IPv4 header line has enough fields, but "Destination" is not all
        // zeros, so it is skipped. A trailing blank line gives one field, which is too few.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < columns || !isDefault(fields) || !isUsableRoute(fields[flagsColumn]))
            continue;
        const QString name = QString::fromLatin1(fields[interfaceColumn]);
        // Keeps the order of first appearance, so an interface with both an IPv4 and an IPv6
        // default route is listed once.
        if (!interfaces.contains(name))
            interfaces << name;
    }
}

// nullopt only when opening fails; an empty file gives an empty array.
std::optional<QByteArray> readProcFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll(); // proc files report no size: read to the end
}

bool isInterfaceUpWithLink(const QString &name, int socketFd)
{
    ifreq request {};
    const QByteArray ifName = name.toLatin1();
    // A name of IFNAMSIZ bytes or more would leave no room for the terminating NUL. Because
    // request is zero-initialised, a shorter copied name stays terminated.
    if (ifName.size() >= IFNAMSIZ)
        return false;
    std::memcpy(request.ifr_name, ifName.constData(), size_t(ifName.size()));
    if (::ioctl(socketFd, SIOCGIFFLAGS, &request) != 0)
        return false;
    const auto flags = request.ifr_flags;
    return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

} // namespace

QStringList defaultRouteInterfaces(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes)
{
    QStringList interfaces;
    collectDefaultRoutes(
        ipv4Routes, ipv4Mask + 1, ipv4Interface, ipv4Flags,
        [](const QList<QByteArray> &fields) {
            return isZero(fields[ipv4Destination]) && isZero(fields[ipv4Mask]);
        },
        interfaces);
    collectDefaultRoutes(
        ipv6Routes, ipv6Interface + 1, ipv6Interface, ipv6Flags,
        [](const QList<QByteArray> &fields) {
            // An IPv6 default route has destination :: and prefix length 00.
            return isZero(fields[ipv6Destination]) && isZero(fields[ipv6PrefixLength]);
        },
        interfaces);
    return interfaces;
}

std::optional<ReachabilityFlags> defaultRouteReachabilityFlags()
{
    const std::optional<QByteArray> ipv4 = readProcFile("/proc/net/route");
    const std::optional<QByteArray> ipv6 = readProcFile("/proc/net/ipv6_route");
    // One readable table is enough; the missing one is parsed as empty below.
    if (!ipv4 && !ipv6)
        return std::nullopt;

    // The socket only carries the interface queries; it is made in this namespace.
    const int socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return std::nullopt;
    ReachabilityFlags flags;
    for (const QString &name :
        defaultRouteInterfaces(ipv4.value_or(QByteArray()), ipv6.value_or(QByteArray()))) {
        // Stops at the first usable interface, so a later interface is never queried once one
        // qualifies.
        if (isInterfaceUpWithLink(name, socketFd)) {
            flags |= ReachabilityFlag::Reachable;
            break;
        }
    }
    ::close(socketFd);
    // When no interface qualifies, this is an empty flag set, which is still a value and not
    // nullopt.
    return flags;
}
