#pragma once

#include <QString>
#include <QVariantMap>

// The app's information dictionary. "CFBundleShortVersionString" holds the short version:
// the project version the app was built as.
QVariantMap mainBundleInfoDictionary();

inline const QString shortVersionStringKey = QStringLiteral("CFBundleShortVersionString");
