#pragma once

#include "CertificateInspector.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

// Runs inspections with at most a fixed number in flight; the others wait in arrival
// order. Each request names a context (its client connection): when the context is gone,
// its inspection is dropped, or aborted if it already runs, and its callback never runs.
class InspectionQueue : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const InspectionOutcome &)>;

    InspectionQueue(const InspectorSettings &settings, int maximumInFlight, QObject *parent = nullptr);
    ~InspectionQueue() override;

    void inspect(const InspectionTarget &target, QObject *context, Done done);

    int inFlight() const { return m_inFlight; }
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    struct Request
    {
        InspectionTarget target;
        QPointer<QObject> context;
        Done done;
    };

    void startWaiting();
    void start(Request request);

    const InspectorSettings m_settings;
    const int m_maximumInFlight;
    int m_inFlight = 0;
    std::deque<Request> m_waiting;
};
