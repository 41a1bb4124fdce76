#pragma once

#include <QIcon>
#include <QString>

// The app's images by the names the screens ask for: "ico_eye_open.png", "ico_eye_close.png",
// "ico_eye_close_off.png", "Invalid Icon", "Valid Icon", "Check New Icon", "Menu Icon",
// "Share Icon", "Back Icon", "Refresh Icon" and "Logo". All are vector images, sharp at any
// pixel density. The same name gives the same icon (equal cacheKey); an unknown name gives
// a null icon and a warning.
QIcon imageNamed(const QString &name);
