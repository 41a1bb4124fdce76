#pragma once

// Values the screens share for the whole process, as a phone's screens share globals. Main
// thread only.

// The window is phone-sized and keeps this size, so the layout computed from it holds.
inline constexpr double screenWidth = 390; // points
inline constexpr double screenHeight = 844; // points

// Set by the result screen's check-new button; the home screen clears it when it next
// appears and then starts a new check with an empty host field.
inline bool checkNewRequested = false;
