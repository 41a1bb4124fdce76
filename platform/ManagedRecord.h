#pragma once

#include "ManagedObjectModel.h"

#include <QVariantList>

#include <memory>

class ManagedObjectContext;

// The context's state of one record, shared by every ManagedObject handle to it.
struct ManagedRecord
{
    enum class State {
        Saved, // as in the store
        Inserted, // new, not saved yet
        Updated, // in the store, with changes not saved yet
        Deleted, // in the store, deletion not saved yet
        Gone, // deleted and saved, or deleted before its insertion was saved
    };

    std::shared_ptr<const EntityDescription> entity;
    // Cleared when the context goes away; a record without a context takes no more changes.
    ManagedObjectContext *context = nullptr;
    // The store's identity of the record; 0 until its insertion is saved.
    qint64 id = 0;
    // Orders records whose insertion is not saved yet.
    quint64 insertionOrder = 0;
    State state = State::Saved;
    // Values as the store holds them (empty for a new record) and as the context sees them.
    QVariantList committed;
    QVariantList current;

    bool isDeleted() const { return state == State::Deleted || state == State::Gone; }
};
