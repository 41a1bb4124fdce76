#include "TargetPolicy.h"

#include <algorithm>
#include <array>

namespace {

struct Ipv4Range
{
    quint32 network;
    int prefixLength;

    bool contains(quint32 address) const
    {
        const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
        return (address & mask) == network;
    }
};

constexpr std::array localIpv4Ranges {
    Ipv4Range { 0x00000000, 8 }, // "this network", 0.0.0.0 reaches the local host on Linux
    Ipv4Range { 0x0A000000, 8 }, // 10/8
    Ipv4Range { 0x64400000, 10 }, // 100.64/10, shared address space
    Ipv4Range { 0x7F000000, 8 }, // loopback
    Ipv4Range { 0xA9FE0000, 16 }, // 169.254/16, link-local
    Ipv4Range { 0xAC100000, 12 }, // 172.16/12
    Ipv4Range { 0xC0A80000, 16 }, // 192.168/16
    Ipv4Range { 0xE0000000, 4 }, // multicast
    Ipv4Range { 0xFFFFFFFF, 32 }, // limited broadcast
};

bool isLocalIpv4(quint32 address)
{
    return std::any_of(localIpv4Ranges.begin(), localIpv4Ranges.end(),
        [address](const Ipv4Range &range) { return range.contains(address); });
}

} // namespace

bool isLocalNetworkAddress(const QHostAddress &address)
{
    bool isIpv4 = false;
    // Also unwraps ::ffff:a.b.c.d, which the kernel connects to as the IPv4 address.
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return isLocalIpv4(ipv4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return true; // nothing we can connect to safely
    return address.isEqual(QHostAddress::AnyIPv6) || address.isLoopback() || address.isLinkLocal()
        || address.isSiteLocal() || address.isUniqueLocalUnicast() || address.isMulticast();
}

bool inspectsLocalTargets(const QHostAddress &listenAddress, bool allowPrivateTargets)
{
    return allowPrivateTargets || listenAddress.isLoopback();
}
