#pragma once

#include <platform/UrlSession.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// What the check flow, the re-checks on tap and the background re-check share: the text of
// the last answer with body data, and the last started task, which the next check suspends
// and the next dismissal of a loading overlay cancels. Main thread only.
struct CheckState
{
    QString currentAnswer;
    DataTaskHandle currentTask;
    // Why the last request that ended without an answer ended so (the TLS reason, a
    // refusal, a time-out, an error status); set before its `failed` callback runs.
    TaskError lastFailure;

    void suspendCurrentTask();
    void cancelCurrentTask();
};

// Why a check request ended without an answer.
enum class CheckFailure {
    Cancelled, // by the app, not a fault of the service
    Unreachable, // refused, unknown host, failed TLS, dropped connection, ...
    TimedOut, // connected, but no answer in time
    UnusableAnswer, // a response that is no answer: an error status, cut at the size limit, not UTF-8
};

CheckFailure checkFailureFrom(TaskError::Code code);

// Sends one check request as a new task that replaces state.currentTask, resumes it and
// returns it. When it completes with an answer (status 200, a whole UTF-8 body), the answer
// text is stored in state.currentAnswer on the main thread, and `answered` runs there after
// the current main-queue work item, unless `receiver` is gone by then. A task that ends
// without one (transport failure, cancellation, a response that is no answer) changes
// nothing; it calls only `failed`, when given, on the main thread, for callers that wait for
// an outcome instead of leaving that to the user. `state` must outlive the session.
DataTaskHandle sendCheckRequest(UrlSession &session, CheckState &state, const QUrl &url, QObject *receiver,
    std::function<void(const QString &answer)> answered, std::function<void(CheckFailure)> failed = {});
