#include "HostDataModel.h"

namespace HostData {

namespace {

EntityDescription checkedHostEntity()
{
    const auto flag = [](const QString &name) {
        return AttributeDescription { name, AttributeType::Boolean, false, QVariant(false) };
    };
    return { entityName,
        {
            { Key::expiresOn, AttributeType::Date, true, {} },
            { Key::hostName, AttributeType::Text, true, {} },
            flag(Key::isChecked),
            flag(Key::isMonitoring),
            flag(Key::isValidCertificate),
            { Key::issuedOn, AttributeType::Date, true, {} },
            { Key::issuer, AttributeType::Text, true, {} },
            { Key::lastChecked, AttributeType::Date, true, {} },
        } };
}

// Version 1. The history and the monitoring list are read in index order, so their rows,
// counts and positions never need a sort; the pair of flags finds unlisted records for the
// purge. host_name is not unique on purpose: a re-check may rename a record to a name that
// another record has, and a failed save would then stay pending for good.
QStringList firstSchema(const EntityDescription &entity)
{
    return {
        createTableStatement(entity),
        createIndexStatement(entity, u"CheckedHost_host_name"_qs, { Key::hostName }),
        createIndexStatement(entity, u"CheckedHost_history"_qs, { Key::isChecked, Key::lastChecked }),
        createIndexStatement(entity, u"CheckedHost_monitoring"_qs, { Key::isMonitoring, Key::expiresOn }),
        createIndexStatement(entity, u"CheckedHost_lists"_qs, { Key::isChecked, Key::isMonitoring }),
    };
}

} // namespace

ManagedObjectModel model()
{
    const EntityDescription entity = checkedHostEntity();
    return { containerName, { entity }, { firstSchema(entity) } };
}

} // namespace HostData
