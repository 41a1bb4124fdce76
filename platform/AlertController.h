#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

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

    // The next present() shows nothing and answers with the action of this title, from the
    // event loop as a user would. For tests, so that no modal box waits for a click.
    static void setNextAnswer(const QString &actionTitle);

private:
    struct Action
    {
        QString title;
        ActionStyle style;
        std::function<void()> handler;
    };

    bool answerWithoutAsking(QWidget *presenter) const;

    QString m_title;
    QString m_message;
    QList<Action> m_actions;
};
