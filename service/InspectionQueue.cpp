/*
 * Queues inspection requests in arrival order and starts one CertificateInspector for each while
 * the number in flight is under the maximum. Each slot is freed when its inspector is destroyed,
 * and that event also starts the next waiting request.
 */
#include "InspectionQueue.h"

InspectionQueue::InspectionQueue(const InspectorSettings &settings, int maximumInFlight, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_maximumInFlight(maximumInFlight)
{
}

InspectionQueue::~InspectionQueue()
{
    // Inspectors free their slot when destroyed: that must happen while the queue is whole.
    m_waiting.clear();
    // Each deletion fires the destroyed handler, which calls startWaiting; the queue was emptied
    // first, so nothing new starts.
    qDeleteAll(findChildren<CertificateInspector *>(Qt::FindDirectChildrenOnly));
}

void InspectionQueue::inspect(const InspectionTarget &target, QObject *context, Done done)
{
    m_waiting.push_back({ target, context, std::move(done) });
    startWaiting();
}

void InspectionQueue::startWaiting()
{
    while (m_inFlight < m_maximumInFlight && !m_waiting.empty()) {
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        // A request whose context is already gone is dropped without taking a slot.
        if (request.context)
            start(std::move(request));
    }
}

void InspectionQueue::start(Request request)
{
    auto *inspector = new CertificateInspector(request.target, m_settings, this);
    ++m_inFlight;
    // Counting on destruction frees the slot on every path: answered, timed out or abandoned.
    connect(inspector, &QObject::destroyed, this, [this] {
        --m_inFlight;
        startWaiting();
    });
    // When the context goes, the inspector is deleted and frees its slot; finished is delivered to
    // the context, so done never runs.
    connect(request.context, &QObject::destroyed, inspector, &QObject::deleteLater);
    connect(inspector, &CertificateInspector::finished, request.context,
        [inspector, done = std::move(request.done)](const InspectionOutcome &outcome) {
            // The inspector is deleted later, not at once, because this runs inside its own
            // signal.
            inspector->deleteLater();
            done(outcome);
        });
    inspector->start();
}
