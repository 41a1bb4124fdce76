#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QMessageBox;
class QWidget;

// A titled message with buttons, shown over a window; each button runs its action's handler
// and closes the alert. present() returns at once: the handlers run later, when the user
// answers.
class AlertController
{
public:
    enum class ActionStyle {
        Default,
        Cancel, // also chosen by Escape, and the button Return presses
        Destructive,
    };

    AlertController(const QString &title, const QString &message);

    void addAction(const QString &title, ActionStyle style, std::function<void()> handler = {});
    void present(QWidget *presenter) const;
    // Shows the alert and returns once it is answered, after the answer's handler has run.
    // For what cannot go on before the user has read the message.
    void presentAndWait(QWidget *presenter) const;

    // The next present() shows nothing and answers with the action of this title, from the
    // event loop as a user would (presentAndWait() answers before it returns). For tests, so
    // that no modal box waits for a click.
    static void setNextAnswer(const QString &actionTitle);
    // The title and message of the last alert answered that way.
    static std::pair<QString, QString> lastAnsweredWithoutAsking();

private:
    struct Action
    {
        QString title;
        ActionStyle style;
        std::function<void()> handler;
    };

    // The action that setNextAnswer() chose for this alert, if it chose one; null when the
    // answer names no action of this alert.
    std::optional<const Action *> nextAnswerAction() const;
    QMessageBox *makeBox(QWidget *presenter) const;

    QString m_title;
    QString m_message;
    QList<Action> m_actions;
};
