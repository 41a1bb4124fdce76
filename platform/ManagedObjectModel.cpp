/*
 * Turns the model's descriptions into lookups and SQL text for migration steps. Names are found by
 * linear search, and every identifier is double-quoted so names go into statements as written.
 */
#include "ManagedObjectModel.h"

qsizetype EntityDescription::indexOfAttribute(const QString &key) const
{
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        // A linear scan: with duplicate names the first match wins, and -1 means absent.
        if (attributes.at(i).name == key)
            return i;
    }
    return -1;
}

const EntityDescription *ManagedObjectModel::entity(const QString &entityName) const
{
    for (const EntityDescription &candidate : entities) {
        if (candidate.name == entityName)
            return &candidate;
    }
    return nullptr;
}

QString quotedName(const QString &name)
{
    QString escaped = name;
    // Doubling each quote keeps it inside the identifier, so a"b becomes "a""b".
    escaped.replace(u'"', u"\"\""_qs);
    return u'"' + escaped + u'"';
}

namespace {

QString columnDefinition(const AttributeDescription &attribute)
{
    // Text maps to TEXT; Boolean and Date both map to INTEGER.
    QString definition
        = quotedName(attribute.name) + (attribute.type == AttributeType::Text ? u" TEXT"_qs : u" INTEGER"_qs);
    if (!attribute.optional)
        definition += u" NOT NULL"_qs;
    return definition;
}

} // namespace

QString createTableStatement(const EntityDescription &entity)
{
    // For an entity Note with a required Text attribute title, this yields CREATE TABLE "Note"
    // ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "title" TEXT NOT NULL) STRICT.
    QStringList columns { u"\"id\" INTEGER PRIMARY KEY AUTOINCREMENT"_qs };
    for (const AttributeDescription &attribute : entity.attributes)
        columns << columnDefinition(attribute);
    // STRICT: a value of the wrong type never reaches the file.
    return u"CREATE TABLE "_qs + quotedName(entity.name) + u" ("_qs + columns.join(u", "_qs) + u") STRICT"_qs;
}

QString createIndexStatement(
    const EntityDescription &entity, const QString &indexName, const QStringList &columns)
{
    QStringList quotedColumns;
    for (const QString &column : columns)
        quotedColumns << quotedName(column);
    return u"CREATE INDEX "_qs + quotedName(indexName) + u" ON "_qs + quotedName(entity.name) + u" ("_qs
        + quotedColumns.join(u", "_qs) + u')';
}
