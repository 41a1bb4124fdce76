#pragma once

#include <service/CertificateProbe.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// Why a probe failed, in the words of the check's answer: the one-field reason when the
// target showed no certificate, else the verdict's message on the first failing check.
// Nothing when the certificate is valid, trusted and issued for the target.
std::optional<QString> probeFailureReason(const ProbeOutcome &outcome);

// The /probe answer in Prometheus's text format: success and duration, the certificate's
// dates, days left and flags whenever the target showed one, and on failure the reason as
// the label of kestrave_probe_failure_info.
QByteArray probeExposition(const ProbeOutcome &outcome, std::chrono::steady_clock::duration duration);
