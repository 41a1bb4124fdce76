#pragma once

#include "CertificateProbe.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

// Runs inspections with at most a fixed number in flight; the others wait in arrival
// order. Each request names a context (its client connection): when the context is gone,
// its inspection is dropped, or aborted if it already runs, and its callback never runs.
class ProbeQueue : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const ProbeOutcome &)>;

    ProbeQueue(const ProbeSettings &settings, int maximumInFlight, QObject *parent = nullptr);
    ~ProbeQueue() override;

    void inspect(const CheckTarget &target, QObject *context, Done done);

    int inFlight() const { return m_inFlight; }
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    struct Request
    {
        CheckTarget target;
        QPointer<QObject> context;
        Done done;
    };

    void startWaiting();
    void start(Request request);

    const ProbeSettings m_settings;
    const int m_maximumInFlight;
    int m_inFlight = 0;
    std::deque<Request> m_waiting;
};
