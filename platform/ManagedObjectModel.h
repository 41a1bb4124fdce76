#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class AttributeType { Text, Boolean, Date };

struct AttributeDescription
{
    QString name;
    AttributeType type = AttributeType::Text;
    // A non-optional attribute is never absent: new records start with defaultValue.
    bool optional = true;
    QVariant defaultValue;
};

// One record kind, stored as the table of the same name with one column per attribute and
// an "id" column that gives each stored record its identity.
struct EntityDescription
{
    QString name;
    QList<AttributeDescription> attributes;

    qsizetype indexOfAttribute(const QString &key) const;
};

// The record kinds of one store and how to bring an older store file up to date:
// migrations[i] holds the statements that take schema version i to version i + 1, so the
// current version is migrations.size().
struct ManagedObjectModel
{
    QString name;
    QList<EntityDescription> entities;
    QList<QStringList> migrations;

    int version() const { return int(migrations.size()); }
    const EntityDescription *entity(const QString &name) const;
};

// The statement that creates an entity's table, for a migration step.
QString createTableStatement(const EntityDescription &entity);
// The statement that creates an index on some of an entity's columns, for a migration step.
QString createIndexStatement(
    const EntityDescription &entity, const QString &indexName, const QStringList &columns);
// The entity's table or column name as SQL writes an identifier.
QString quotedName(const QString &name);
