#pragma once

#include <QHostAddress>

// Loopback, private, shared (carrier-grade NAT), link-local, multicast, broadcast and
// unspecified addresses, IPv4-mapped IPv6 forms included: the addresses a service that
// others can reach must not connect to on their behalf.
bool isLocalNetworkAddress(const QHostAddress &address);

// A service bound to loopback serves only this machine's user, who may check their own
// local hosts; one bound elsewhere inspects local addresses only when told to.
bool inspectsLocalTargets(const QHostAddress &listenAddress, bool allowPrivateTargets);
