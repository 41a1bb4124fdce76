#pragma once

#include <platform/NetworkReachability.h>

#include <optional>

// Whether the internet can be reached right now without first setting up a connection.
// Holds no state and watches nothing between calls.
class Reachability
{
public:
    Reachability() = delete;

    // Asks the routing tables now.
    static bool isConnectedToNetwork();
    // The rule: reachable, and no connection required. No flags (the probe failed): false.
    static bool isConnectedToNetwork(std::optional<ReachabilityFlags> flags);
};
