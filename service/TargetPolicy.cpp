#include <service/TargetPolicy.h>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <optional>

namespace {

using Subnet = QPair<QHostAddress, int>;

// The ranges of the IANA IPv4 and IPv6 special-purpose address registries that are not
// globally reachable, and multicast.
constexpr std::array refusedRangeTexts {
    "0.0.0.0/8", // "this network"; 0.0.0.0 reaches this machine on Linux
    "10.0.0.0/8", // private
    "100.64.0.0/10", // shared address space (carrier-grade NAT)
    "127.0.0.0/8", // loopback
    "169.254.0.0/16", // link-local
    "172.16.0.0/12", // private
    "192.0.0.0/24", // IETF protocol assignments, anycast service addresses included
    "192.0.2.0/24", // documentation
    "192.88.99.0/24", // former 6to4 relay anycast
    "192.168.0.0/16", // private
    "198.18.0.0/15", // benchmarking
    "198.51.100.0/24", // documentation
    "203.0.113.0/24", // documentation
    "224.0.0.0/4", // multicast
    "240.0.0.0/4", // reserved, and the limited broadcast 255.255.255.255
    // Global unicast is 2000::/3; everything outside it is refused as well, which covers
    // ::/128, ::1, IPv4-compatible and translated forms, 64:ff9b:1::/48 (local-use NAT64),
    // 100::/64 (discard), 5f00::/16 (SRv6), fc00::/7, fe80::/10, fec0::/10 and ff00::/8.
    "2001::/23", // IETF protocol assignments: Teredo, benchmarking, ORCHID, anycast services
    "2001:db8::/32", // documentation
    "3fff::/20", // documentation
};

// Blocks inside the ranges above that the registries mark globally reachable and where a
// host may serve: AMT relays, AS112 and the overlay identifiers ORCHIDv2 and DRIP. The
// anycast service addresses (port control, TURN, DNS-SD) serve no certificates and stay
// refused, in IPv4 and IPv6 alike.
constexpr std::array reachableBlockTexts {
    "2001:3::/32",
    "2001:4:112::/48",
    "2001:20::/28",
    "2001:30::/28",
};

template<std::size_t N> QList<Subnet> parsedSubnets(const std::array<const char *, N> &texts)
{
    QList<Subnet> parsed;
    for (const char *text : texts)
        parsed << QHostAddress::parseSubnet(QString::fromLatin1(text));
    return parsed;
}

bool isInAny(const QHostAddress &address, const QList<Subnet> &subnets)
{
    return std::any_of(subnets.begin(), subnets.end(),
        [&address](const Subnet &subnet) { return address.isInSubnet(subnet); });
}

const QList<Subnet> refusedRanges = parsedSubnets(refusedRangeTexts);
const QList<Subnet> reachableBlocks = parsedSubnets(reachableBlockTexts);
const Subnet globalUnicast = QHostAddress::parseSubnet(u"2000::/3"_qs);
const Subnet ipv4Mapped = QHostAddress::parseSubnet(u"::ffff:0:0/96"_qs);
const Subnet nat64 = QHostAddress::parseSubnet(u"64:ff9b::/96"_qs);
const Subnet sixToFour = QHostAddress::parseSubnet(u"2002::/16"_qs);

quint32 ipv4At(const Q_IPV6ADDR &bytes, int offset)
{
    return quint32(bytes[offset]) << 24 | quint32(bytes[offset + 1]) << 16 | quint32(bytes[offset + 2]) << 8
        | quint32(bytes[offset + 3]);
}

// The IPv4 address that an IPv6 address leads to: the kernel connects to a mapped one
// itself, a NAT64 gateway translates its well-known prefix, and 6to4 relays deliver to the
// address in bits 16 to 47.
std::optional<QHostAddress> embeddedIpv4(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (address.isInSubnet(ipv4Mapped) || address.isInSubnet(nat64))
        return QHostAddress(ipv4At(bytes, 12));
    if (address.isInSubnet(sixToFour))
        return QHostAddress(ipv4At(bytes, 2));
    return std::nullopt;
}

bool isSpecialPurpose(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isInSubnet(globalUnicast))
        return true;
    return isInAny(address, refusedRanges) && !isInAny(address, reachableBlocks);
}

// Every address of every interface, up or down: the kernel keeps delivering to an address
// of an interface whose link is down as to any of its own.
QList<QHostAddress> ownAddresses()
{
    QList<QHostAddress> addresses;
    ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return addresses;
    for (const ifaddrs *entry = interfaces; entry; entry = entry->ifa_next) {
        const sockaddr *address = entry->ifa_addr;
        if (address && (address->sa_family == AF_INET || address->sa_family == AF_INET6))
            addresses << QHostAddress(address);
    }
    ::freeifaddrs(interfaces);
    return addresses;
}

} // namespace

bool isRefusedTarget(const QHostAddress &address, const QList<QHostAddress> &ownAddresses)
{
    if (const auto ipv4 = embeddedIpv4(address))
        return isRefusedTarget(*ipv4, ownAddresses);
    if (address.protocol() != QAbstractSocket::IPv4Protocol
        && address.protocol() != QAbstractSocket::IPv6Protocol)
        return true; // nothing we can connect to safely
    return isSpecialPurpose(address)
        || std::any_of(ownAddresses.begin(), ownAddresses.end(), [&address](const QHostAddress &own) {
               return own.isEqual(address, QHostAddress::StrictConversion);
           });
}

QList<QHostAddress> publicTargets(const QList<QHostAddress> &addresses)
{
    // Read at each check: interfaces and their addresses come and go while the service runs.
    const QList<QHostAddress> own = ownAddresses();
    QList<QHostAddress> permitted;
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(permitted),
        [&own](const QHostAddress &address) { return !isRefusedTarget(address, own); });
    return permitted;
}

bool inspectsLocalTargets(const QHostAddress &listenAddress, bool allowPrivateTargets)
{
    return allowPrivateTargets || listenAddress.isLoopback();
}
