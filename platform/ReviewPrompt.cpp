/*
 * Decides for each request whether to show the rating box, using the prompt history on disk, and
 * records a rating when stars are chosen. Counters and a canned answer live in one process-wide
 * object, so tests can count requests and skip the box.
 */
#include <platform/ReviewPrompt.h>

#include <platform/Bundle.h>
#include <platform/ReviewPromptDialog.h>
#include <platform/ReviewPromptHistory.h>

#include <QDateTime>
#include <QWidget>

namespace {

struct ProcessState
{
    std::optional<int> nextAnswer;
    int requests = 0;
    int prompts = 0;
};

ProcessState &processState()
{
    // A function-local static, made on first use and shared by every call.
    static ProcessState state;
    return state;
}

// Read afresh for every request, so a test that clears the config folder starts over.
ReviewPromptHistory history()
{
    return ReviewPromptHistory(
        ReviewPromptHistory::defaultFilePath(), [] { return QDateTime::currentDateTimeUtc(); },
        mainBundleInfoDictionary().value(shortVersionStringKey).toString());
}

void recordAnswer(int stars)
{
    // An answer of 0 records nothing, so this version may be prompted again.
    if (stars > 0)
        history().recordRating(stars);
}

} // namespace

void ReviewPrompt::requestReview(QWidget *window)
{
    ProcessState &state = processState();
    ++state.requests;
    ReviewPromptHistory prompts = history();
    if (!prompts.mayPrompt())
        return;
    // The prompt is recorded before any answer, so a dismissed box still counts toward the
    // period's limit.
    prompts.recordPrompt();
    ++state.prompts;
    // exchange clears the canned answer, so it answers only one prompt.
    if (const auto answer = std::exchange(state.nextAnswer, std::nullopt)) {
        recordAnswer(*answer);
        return;
    }
    auto *dialog = new ReviewPromptDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog's result arrives as the stars; open() returns at once, and WA_DeleteOnClose frees
    // the box once it closes.
    QObject::connect(dialog, &QDialog::finished, recordAnswer);
    dialog->open();
}

void ReviewPrompt::setNextAnswer(std::optional<int> stars)
{
    processState().nextAnswer = stars;
}

int ReviewPrompt::requestCount()
{
    return processState().requests;
}

int ReviewPrompt::promptCount()
{
    return processState().prompts;
}
