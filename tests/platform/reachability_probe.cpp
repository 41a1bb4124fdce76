// Prints the default route's reachability flags as a number ("none" when they cannot be read),
// so that a test can run the probe inside a network namespace of its own.
#include <platform/NetworkReachability.h>

#include <cstdio>

int main()
{
    const std::optional<ReachabilityFlags> flags = defaultRouteReachabilityFlags();
    if (flags)
        std::printf("%u\n", uint(flags->toInt()));
    else
        std::puts("none");
    return 0;
}
