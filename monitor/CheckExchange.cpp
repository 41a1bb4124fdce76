#include "CheckExchange.h"

#include "CheckAnswer.h"
#include "Dispatch.h"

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

void sendCheckRequest(UrlSession &session, CheckState &state, const QUrl &url, QObject *receiver,
    std::function<void(const QString &answer)> answered, std::function<void()> failed)
{
    auto completion = [&state, receiver = QPointer<QObject>(receiver), answered = std::move(answered),
                          failed = std::move(failed)](std::optional<QByteArray> body,
                          std::optional<HttpResponse> response, std::optional<QString>) {
        // On the session's callback queue: only look whether there is anything to hand on.
        if (!body) {
            if (failed)
                dispatchToMain([receiver, failed] {
                    if (receiver)
                        failed();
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
}
