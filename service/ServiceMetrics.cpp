/*
 * Maps how a check ended to a CheckOutcome and keeps lock-free counters, which exposition renders
 * as Prometheus text on each scrape. The counters cover answered checks by outcome, checks in
 * flight, and answer latency. checkOutcomeOf classifies a probe's result and checkAnswered counts
 * it with its latency. CheckInFlight raises the in-flight gauge for as long as it lives. Each
 * counter is a relaxed atomic: each one stays exact by itself, but a scrape gets no ordering
 * between different counters.
 */
#include <service/ServiceMetrics.h>

#include <core/CheckVerdict.h>
#include <service/CheckService.h>
#include <service/PrometheusText.h>

#include <algorithm>

namespace {

// Relaxed order is enough here because no counter guards other data; each one is only added to and
// read.
constexpr auto relaxed = std::memory_order_relaxed;

struct OutcomeName
{
    CheckOutcome outcome;
    const char *label;
};

// Gives each outcome its label value and fixes the order of the outcome samples in the exposition.
constexpr std::array<OutcomeName, 12> outcomeNames { {
    { CheckOutcome::Valid, "valid" },
    { CheckOutcome::Expired, "expired" },
    { CheckOutcome::Untrusted, "untrusted" },
    { CheckOutcome::HostMismatch, "host_mismatch" },
    { CheckOutcome::InvalidTarget, "invalid_target" },
    { CheckOutcome::RefusedTarget, "refused_target" },
    { CheckOutcome::HostNotFound, "host_not_found" },
    { CheckOutcome::ConnectionRefused, "connection_refused" },
    { CheckOutcome::HostUnreachable, "host_unreachable" },
    { CheckOutcome::TimedOut, "timed_out" },
    { CheckOutcome::NoTls, "no_tls" },
    { CheckOutcome::NoCertificate, "no_certificate" },
} };

// CheckVerdict::NoCertificate, and any value the switch does not name, ends as NoCertificate.
CheckOutcome outcomeOfVerdict(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::Valid:
        return CheckOutcome::Valid;
    case CheckVerdict::Expired:
        return CheckOutcome::Expired;
    case CheckVerdict::Untrusted:
        return CheckOutcome::Untrusted;
    case CheckVerdict::HostMismatch:
        return CheckOutcome::HostMismatch;
    case CheckVerdict::NoCertificate:
        break;
    }
    return CheckOutcome::NoCertificate;
}

// Recovers the outcome from the answer text by exact comparison with the known messages. Two
// different messages both count as InvalidTarget, and text that matches none of them counts as
// NoCertificate.
CheckOutcome outcomeOfReason(const QString &reason)
{
    struct ReasonOutcome
    {
        QLatin1StringView reason;
        CheckOutcome outcome;
    };
    static constexpr std::array<ReasonOutcome, 9> reasons { {
        { noHostMessage, CheckOutcome::InvalidTarget },
        { hostTextTooLongMessage, CheckOutcome::InvalidTarget },
        { localTargetRefusedMessage, CheckOutcome::RefusedTarget },
        { hostNotFoundMessage, CheckOutcome::HostNotFound },
        { connectionRefusedMessage, CheckOutcome::ConnectionRefused },
        { hostUnreachableMessage, CheckOutcome::HostUnreachable },
        { timedOutMessage, CheckOutcome::TimedOut },
        { noTlsMessage, CheckOutcome::NoTls },
        { noCertificateMessage, CheckOutcome::NoCertificate },
    } };
    const auto found = std::find_if(reasons.begin(), reasons.end(),
        [&reason](const ReasonOutcome &entry) { return entry.reason == reason; });
    return found == reasons.end() ? CheckOutcome::NoCertificate : found->outcome;
}

} // namespace

// A probe that got a certificate is judged by classifyResult on it. Without a certificate, the
// reason text in its answer decides.
CheckOutcome checkOutcomeOf(const ProbeOutcome &outcome)
{
    return outcome.certificate ? outcomeOfVerdict(classifyResult(*outcome.certificate))
                               : outcomeOfReason(outcome.answer);
}

ServiceMetrics::CheckInFlight::CheckInFlight(ServiceMetrics &metrics)
    : m_metrics(metrics)
{
    m_metrics.m_inFlight.fetch_add(1, relaxed);
}

ServiceMetrics::CheckInFlight::~CheckInFlight()
{
    m_metrics.m_inFlight.fetch_sub(1, relaxed);
}

void ServiceMetrics::checkAnswered(CheckOutcome outcome, Duration latency)
{
    // The outcome's enum value is used directly as the index, so the enumerators must run from 0
    // to outcomeCount - 1.
    m_answered[std::size_t(outcome)].fetch_add(1, relaxed);
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    const double seconds = double(microseconds) / 1e6;
    // lower_bound finds the first bound at or above the value, so a value equal to a bound falls
    // in that bucket, as "le" requires. For example, 0.01 s lands in bucket 1 (le 0.01), 0.011 s
    // in bucket 2 (le 0.025), and 31 s in index 12, the +Inf bucket.
    const auto bucket
        = std::lower_bound(bucketBounds.begin(), bucketBounds.end(), seconds) - bucketBounds.begin();
    m_latencyBuckets[std::size_t(bucket)].fetch_add(1, relaxed);
    // A negative duration is counted as zero, so converting it to unsigned cannot wrap the sum.
    m_latencyMicroseconds.fetch_add(quint64(std::max<qint64>(microseconds, 0)), relaxed);
}

QByteArray ServiceMetrics::exposition(const ServiceGauges &gauges) const
{
    PrometheusText text;
    // Every outcome is written, including those still at zero, so each series exists from the
    // first scrape on.
    text.family("kestrave_service_checks_total", "counter", "Checks answered, by how they ended.");
    for (const OutcomeName &name : outcomeNames)
        text.sample("kestrave_service_checks_total",
            qint64(m_answered[std::size_t(name.outcome)].load(relaxed)), { { "outcome", name.label } });

    text.family("kestrave_service_checks_in_flight", "gauge",
        "Checks received and not answered yet, waiting for an inspection slot or inspecting.");
    text.sample("kestrave_service_checks_in_flight", m_inFlight.load(relaxed));
    text.family("kestrave_service_checks_queued", "gauge", "Checks waiting for an inspection slot.");
    text.sample("kestrave_service_checks_queued", qint64(gauges.checksQueued));
    text.family("kestrave_service_inspections_running", "gauge", "Inspections of targets under way.");
    text.sample("kestrave_service_inspections_running", qint64(gauges.inspectionsRunning));
    text.family("kestrave_service_connections", "gauge", "Client connections open.");
    text.sample("kestrave_service_connections", qint64(gauges.connections));

    const QByteArray latency = "kestrave_service_check_duration_seconds";
    text.family(latency, "histogram", "Time from the arrival of a check's request to its answer.");
    // Buckets are stored per range and summed here because the format's buckets are cumulative.
    // The final running total doubles as _count, so _count and the +Inf bucket always agree within
    // one scrape.
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < m_latencyBuckets.size(); ++i) {
        cumulative += m_latencyBuckets[i].load(relaxed);
        const QByteArray bound
            = i < bucketBounds.size() ? QByteArray::number(bucketBounds[i], 'g', 15) : QByteArray("+Inf");
        text.sample(latency + "_bucket", qint64(cumulative), { { "le", bound } });
    }
    // The sum is loaded apart from the buckets, so a check answered during the scrape may show in
    // one and not the other.
    text.sample(latency + "_sum", double(m_latencyMicroseconds.load(relaxed)) / 1e6);
    text.sample(latency + "_count", qint64(cumulative));
    return text.text();
}
