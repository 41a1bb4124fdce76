#pragma once

// Values the screens share for the whole process. Main thread only.

// The app window's size in points, which the screens lay themselves out from. The home
// screen, the root of the window, keeps them current as the window resizes.
inline double screenWidth = 390;
inline double screenHeight = 844;

// Set by the result screen's check-new button; the home screen clears it when it next
// appears and then starts a new check with an empty host field.
inline bool checkNewRequested = false;
