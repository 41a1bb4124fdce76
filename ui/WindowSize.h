#pragma once

// The app's window is narrow (390 points) and as tall as the screen lets it be, between the
// height the home screen needs and 844 points, beyond which the screens gain nothing.
inline constexpr int windowWidth = 390;
inline constexpr int maximumWindowHeight = 844;
// The home screen's layout, whose rows follow the height, fits from this height on.
inline constexpr int minimumWindowHeight = 670;

// The window's height on a screen whose free area (without panels) is `availableHeight`
// high, when the window's frame adds `frameHeight`.
int fittingWindowHeight(int availableHeight, int frameHeight);
