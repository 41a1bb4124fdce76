#pragma once

#include <store/StoreError.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class HostStore;

// What the latest check of a host came to, kept beside its record and keyed by its name: when
// it last gave a certificate and, while its checks give none, since when and why (the
// service's one-field answer, such as "Connection refused by the host."). A host without a
// kept outcome counts as answering.
struct LatestCheck
{
    QString hostName;
    std::optional<QDateTime> answeredOn;
    std::optional<QDateTime> unansweredSince;
    QString lastError;

    bool isAnswering() const { return !unansweredSince; }
};

// The outcome of one check, to be kept: a certificate when `error` is absent.
struct CheckOutcomeEntry
{
    QString hostName;
    QDateTime checkedOn;
    std::optional<QString> error;
};

// A host whose answering changed with the outcomes just kept.
struct AnsweringChange
{
    QString hostName;
    bool answering = false;
    QString error; // the reason it stopped answering
};

// The table "LatestCheck" of the store file, beside "CheckedHost", which it never changes.
// Written at once (not with the records' pending changes), in one transaction per call, so
// that two processes re-checking at the same time see each change of a host's answering
// once between them. Main thread only.
class LatestCheckStore
{
public:
    explicit LatestCheckStore(HostStore &store);

    // The hosts whose latest check gave no certificate, by name.
    StoreResult<QHash<QString, LatestCheck>> unansweredHosts();
    StoreResult<std::optional<LatestCheck>> latestCheck(const QString &hostName);

    // Keeps each outcome (a later one for the same host wins) and drops the outcomes of
    // hosts that no longer have a record. Gives the hosts that stopped answering or answer
    // again: a host without a kept outcome was answering.
    StoreResult<QList<AnsweringChange>> keep(const QList<CheckOutcomeEntry> &outcomes);
    // Drops the host's outcome, as for a host no longer watched.
    std::optional<StoreError> forget(const QString &hostName);

private:
    HostStore &m_store;
};
