#pragma once

#include <QHostAddress>
#include <QList>

// Whether a service that others can reach must not connect to `address` on their behalf:
// an address in a special-purpose range that is not globally reachable (private, shared,
// loopback, link-local, documentation, benchmarking, reserved, multicast, broadcast,
// unspecified; IPv6 outside global unicast), or one of `ownAddresses`. Mapped, NAT64 and
// 6to4 IPv6 forms are judged by the IPv4 address they lead to.
bool isRefusedTarget(const QHostAddress &address, const QList<QHostAddress> &ownAddresses);

// The addresses among `addresses` that a service others can reach may connect to: those
// that are neither special-purpose nor this machine's own, on any interface, up or down,
// as the interfaces are now.
QList<QHostAddress> publicTargets(const QList<QHostAddress> &addresses);

// A service bound to loopback serves only this machine's user, who may check their own
// local hosts; one bound elsewhere inspects local addresses only when told to.
bool inspectsLocalTargets(const QHostAddress &listenAddress, bool allowPrivateTargets);
