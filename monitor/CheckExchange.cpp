#include <monitor/CheckExchange.h>

#include <core/CheckAnswer.h>
#include <platform/Dispatch.h>

void CheckState::suspendCurrentTask()
{
    if (currentTask)
        currentTask->suspend();
}

void CheckState::cancelCurrentTask()
{
    if (currentTask)
        currentTask->cancel();
}

CheckFailure checkFailureFrom(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        return CheckFailure::Cancelled;
    case QNetworkReply::TimeoutError:
        return CheckFailure::TimedOut;
    default:
        return CheckFailure::Unreachable;
    }
}

DataTaskHandle sendCheckRequest(UrlSession &session, CheckState &state, const QUrl &url, QObject *receiver,
    std::function<void(const QString &answer)> answered, std::function<void(CheckFailure)> failed)
{
    auto completion = [&state, receiver = QPointer<QObject>(receiver), answered = std::move(answered),
                          failed = std::move(failed)](std::optional<QByteArray> body,
                          std::optional<HttpResponse> response, std::optional<TaskError> error) {
        // On the session's callback queue: only look whether there is anything to hand on.
        if (!body) {
            const TaskError reason = error.value_or(TaskError {});
            if (failed)
                dispatchToMain([&state, receiver, failed, reason] {
                    if (!receiver)
                        return;
                    state.lastFailure = reason;
                    failed(checkFailureFrom(reason.code));
                });
            return;
        }
        const int status = response ? response->statusCode : 0;
        dispatchToMain([&state, receiver, answered, status, body = *body] {
            state.currentAnswer = answerTextFrom(status, body);
            // The answer is taken up after the work item that stored it, so whatever else
            // is queued on the main thread sees the stored answer first.
            dispatchToMain([receiver, answered, answer = state.currentAnswer] {
                if (receiver)
                    answered(answer);
            });
        });
    };
    state.currentTask = session.dataTask(url, std::move(completion));
    state.currentTask->resume();
    return state.currentTask;
}
