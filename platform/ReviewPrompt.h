#pragma once

#include <optional>

class QWidget;

// The review prompt of the whole process: screens only ask, and
// the prompt decides whether it shows (ReviewPromptHistory's rule). The box is window-modal
// but never blocks the caller.
class ReviewPrompt
{
public:
    static void requestReview(QWidget *window);

    // For tests: the next prompt that would show answers `stars` (0 for "Not Now") at once,
    // with no box; and how many requests and prompts this process has seen.
    static void setNextAnswer(std::optional<int> stars);
    static int requestCount();
    static int promptCount();
};
