/*
 * Decides reachability from the default route's flags.
 */
#include <monitor/Reachability.h>

bool Reachability::isConnectedToNetwork()
{
    return isConnectedToNetwork(defaultRouteReachabilityFlags());
}

bool Reachability::isConnectedToNetwork(std::optional<ReachabilityFlags> flags)
{
    if (!flags)
        return false;
    // Masking ignores the other flags; only Reachable without ConnectionRequired passes.
    const ReachabilityFlags relevant
        = *flags & (ReachabilityFlag::Reachable | ReachabilityFlag::ConnectionRequired);
    return relevant == ReachabilityFlag::Reachable;
}
