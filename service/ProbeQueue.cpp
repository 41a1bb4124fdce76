#include "ProbeQueue.h"

ProbeQueue::ProbeQueue(const ProbeSettings &settings, int maximumInFlight, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_maximumInFlight(maximumInFlight)
{
}

ProbeQueue::~ProbeQueue()
{
    // Probes free their slot when destroyed: that must happen while the queue is whole.
    m_waiting.clear();
    qDeleteAll(findChildren<CertificateProbe *>(Qt::FindDirectChildrenOnly));
}

void ProbeQueue::inspect(const CheckTarget &target, QObject *context, Done done)
{
    m_waiting.push_back({ target, context, std::move(done) });
    startWaiting();
}

void ProbeQueue::startWaiting()
{
    while (m_inFlight < m_maximumInFlight && !m_waiting.empty()) {
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (request.context)
            start(std::move(request));
    }
}

void ProbeQueue::start(Request request)
{
    auto *probe = new CertificateProbe(request.target, m_settings, this);
    ++m_inFlight;
    // Counting on destruction frees the slot on every path: answered, timed out or abandoned.
    connect(probe, &QObject::destroyed, this, [this] {
        --m_inFlight;
        startWaiting();
    });
    connect(request.context, &QObject::destroyed, probe, &QObject::deleteLater);
    connect(probe, &CertificateProbe::finished, request.context,
        [probe, done = std::move(request.done)](const ProbeOutcome &outcome) {
            probe->deleteLater();
            done(outcome);
        });
    probe->start();
}
