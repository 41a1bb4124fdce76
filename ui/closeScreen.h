#pragma once

class ScreenController;

// What a screen's own back button does: takes the screen off its navigation stack, or
// dismisses it when it was presented. Animated.
void closeScreen(ScreenController &screen);
