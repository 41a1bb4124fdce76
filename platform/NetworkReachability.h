#pragma once

#include <QByteArray>
#include <QFlags>
#include <QStringList>

#include <optional>

// Reachability flags of the default route, with the bit values callers of a reachability
// service know.
enum class ReachabilityFlag : quint32 {
    Reachable = 1u << 1,
    ConnectionRequired = 1u << 2,
};
Q_DECLARE_FLAGS(ReachabilityFlags, ReachabilityFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ReachabilityFlags)

// The flags for the default route of this process's network namespace: Reachable when the
// kernel's IPv4 or IPv6 routing table has a default route on an interface that is up, has its
// link and is not the loopback. ConnectionRequired is never set: Linux has no connections
// that are set up on demand. Nothing when the routing tables cannot be read.
std::optional<ReachabilityFlags> defaultRouteReachabilityFlags();

// The interfaces that carry a default route in the routing tables as the kernel writes them
// to /proc/net/route and /proc/net/ipv6_route. Routes that are down or that reject traffic
// do not count; lines that do not parse are skipped.
QStringList defaultRouteInterfaces(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes);
