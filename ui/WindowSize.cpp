/*
 * Subtracts the frame from the free height and clamps the result to 670–844, e.g. 1000 - 30 gives
 * 844.
 */
#include <ui/WindowSize.h>

#include <algorithm>

int fittingWindowHeight(int availableHeight, int frameHeight)
{
    return std::clamp(availableHeight - frameHeight, minimumWindowHeight, maximumWindowHeight);
}
