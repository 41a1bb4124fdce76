#pragma once

#include "ManagedObjectModel.h"

#include <QString>

// The store "HostData": one entity, CheckedHost, one record per host name.
namespace HostData {

inline const QString containerName = QStringLiteral("HostData");
inline const QString entityName = QStringLiteral("CheckedHost");

namespace Key {
inline const QString expiresOn = QStringLiteral("expires_on");
inline const QString hostName = QStringLiteral("host_name");
inline const QString isChecked = QStringLiteral("is_checked");
inline const QString isMonitoring = QStringLiteral("is_monitoring");
inline const QString isValidCertificate = QStringLiteral("is_valid_certificate");
inline const QString issuedOn = QStringLiteral("issued_on");
inline const QString issuer = QStringLiteral("issuer");
inline const QString lastChecked = QStringLiteral("last_checked");
} // namespace Key

ManagedObjectModel model();

} // namespace HostData
