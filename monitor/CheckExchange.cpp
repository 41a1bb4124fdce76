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

namespace {

// Why a response that came whole is still no answer.
TaskError noAnswerIn(const std::optional<HttpResponse> &response)
{
    const int status = response ? response->statusCode : 0;
    return TaskError { TaskError::Code::MalformedResponse,
        status == 200 ? u"an answer that is not UTF-8 text or too large"_qs
                      : u"HTTP status %1"_qs.arg(status) };
}

} // namespace

CheckFailure checkFailureFrom(TaskError::Code code)
{
    switch (code) {
    case TaskError::Code::Cancelled:
        return CheckFailure::Cancelled;
    case TaskError::Code::TimedOut:
        return CheckFailure::TimedOut;
    case TaskError::Code::MalformedResponse:
    case TaskError::Code::BodyTooLarge:
        return CheckFailure::UnusableAnswer;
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
        // On the session's callback queue: only find out whether there is an answer to hand on.
        const std::optional<QString> answer
            = body && !error ? answerTextFrom(response ? response->statusCode : 0, *body) : std::nullopt;
        if (!answer) {
            // A response that is no answer (an error status, a body cut at the limit, not
            // UTF-8) is the service failing, not a host without a certificate.
            const TaskError reason = error.value_or(noAnswerIn(response));
            if (failed)
                dispatchToMain([&state, receiver, failed, reason] {
                    if (!receiver)
                        return;
                    state.lastFailure = reason;
                    failed(checkFailureFrom(reason.code));
                });
            return;
        }
        dispatchToMain([&state, receiver, answered, answer = *answer] {
            state.currentAnswer = answer;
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
