#pragma once

#include <service/CertificateProbe.h>

#include <QByteArray>

#include <array>
#include <atomic>
#include <chrono>

// How a check ended: the verdict on the certificate the host showed, or why there was none.
enum class CheckOutcome {
    Valid,
    Expired,
    Untrusted,
    HostMismatch,
    InvalidTarget, // the request named no usable host
    RefusedTarget, // a local or private address the service does not inspect
    HostNotFound,
    ConnectionRefused,
    HostUnreachable,
    TimedOut,
    NoTls,
    NoCertificate,
};

CheckOutcome checkOutcomeOf(const ProbeOutcome &outcome);

// What the service reads from its parts when it is scraped.
struct ServiceGauges
{
    int connections = 0;
    int inspectionsRunning = 0;
    int checksQueued = 0;
};

// The service's own counters, updated from every event loop without a lock. Counts are
// read one by one, so a scrape during a check may see its count before its latency.
class ServiceMetrics
{
public:
    using Duration = std::chrono::steady_clock::duration;

    // Counts a check as in flight while it lives.
    class CheckInFlight
    {
    public:
        explicit CheckInFlight(ServiceMetrics &metrics);
        ~CheckInFlight();
        CheckInFlight(const CheckInFlight &) = delete;
        CheckInFlight &operator=(const CheckInFlight &) = delete;

    private:
        ServiceMetrics &m_metrics;
    };

    void checkAnswered(CheckOutcome outcome, Duration latency);

    // The exposition for /metrics.
    QByteArray exposition(const ServiceGauges &gauges) const;

private:
    static constexpr std::size_t outcomeCount = std::size_t(CheckOutcome::NoCertificate) + 1;
    // Upper bounds of the latency buckets, in seconds; the last one is +Inf.
    static constexpr std::array<double, 12> bucketBounds { 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5,
        5, 10, 30 };

    std::array<std::atomic<quint64>, outcomeCount> m_answered {};
    std::array<std::atomic<quint64>, bucketBounds.size() + 1> m_latencyBuckets {}; // not cumulative
    std::atomic<quint64> m_latencyMicroseconds { 0 };
    std::atomic<qint64> m_inFlight { 0 };
};
