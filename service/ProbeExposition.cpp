/*
 * Turns a probe outcome into Prometheus text through PrometheusText. The success and duration
 * gauges are always written, the certificate gauges only when a certificate was shown, and a
 * failure sample labelled with the reason on failure. probeFailureReason decides both the success
 * gauge and that sample, so the two always agree.
 */
#include <service/ProbeExposition.h>

#include <core/CheckVerdict.h>
#include <service/PrometheusText.h>

namespace {

qint64 flagValue(const QString &flag)
{
    // A failing flag gives 0; any other flag gives 1.
    return isFailingFlag(flag) ? 0 : 1;
}

void gauge(PrometheusText &text, const QByteArray &name, const QByteArray &help, qint64 value)
{
    text.family(name, "gauge", help);
    text.sample(name, value);
}

void certificateMetrics(PrometheusText &text, const ProbeOutcome &outcome)
{
    // Only called after probeExposition has checked that a certificate is present.
    const CheckResult &result = *outcome.certificate;
    gauge(text, "kestrave_cert_not_before_timestamp_seconds",
        "Start of the certificate's validity, in seconds since 1970 UTC.",
        outcome.notBefore.toSecsSinceEpoch());
    gauge(text, "kestrave_cert_not_after_timestamp_seconds",
        "End of the certificate's validity, in seconds since 1970 UTC.", outcome.notAfter.toSecsSinceEpoch());
    // Text that is not a whole number gives 0, since toLongLong returns 0 when it fails.
    gauge(text, "kestrave_cert_days_left", "Whole days left until the certificate expires.",
        result.daysLeftText.toLongLong());
    gauge(
        text, "kestrave_cert_valid", "Whether the certificate has not expired.", flagValue(result.validFlag));
    gauge(text, "kestrave_cert_trusted", "Whether the certificate's chain leads to a trusted CA.",
        flagValue(result.trustedFlag));
    gauge(text, "kestrave_cert_host_match", "Whether the certificate is issued for the target host.",
        flagValue(result.hostMatchFlag));
}

} // namespace

std::optional<QString> probeFailureReason(const ProbeOutcome &outcome)
{
    // With no certificate, the answer text itself is the reason, so this path always reports a
    // failure.
    if (!outcome.certificate)
        return outcome.answer;
    const auto presentation = presentAnswer(splitAnswer(outcome.answer));
    // When presentAnswer has nothing to present, every check passed and there is no reason.
    if (!presentation)
        return std::nullopt;
    return presentation->message;
}

QByteArray probeExposition(const ProbeOutcome &outcome, std::chrono::steady_clock::duration duration)
{
    const auto reason = probeFailureReason(outcome);
    PrometheusText text;
    gauge(text, "kestrave_probe_success",
        "Whether the target showed a valid certificate, trusted and issued for it.", reason ? 0 : 1);
    text.family("kestrave_probe_duration_seconds", "gauge",
        "Time from the arrival of the probe request to its answer, waiting for a slot included.");
    // The duration is written in seconds as a double: 1500 ms becomes 1.5.
    text.sample("kestrave_probe_duration_seconds", std::chrono::duration<double>(duration).count());
    if (outcome.certificate)
        certificateMetrics(text, outcome);
    if (reason) {
        text.family(
            "kestrave_probe_failure_info", "gauge", "Why the probe failed, as the check answer says.");
        // The value is always 1; the reason lives in the label, escaped by PrometheusText.
        text.sample("kestrave_probe_failure_info", qint64(1), { { "reason", reason->toUtf8() } });
    }
    return text.text();
}
