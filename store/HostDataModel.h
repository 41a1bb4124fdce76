#pragma once

#include <QString>

// The store "HostData": one table, CheckedHost, one record per host name.
namespace HostData {

inline const QString containerName = QStringLiteral("HostData");

} // namespace HostData
