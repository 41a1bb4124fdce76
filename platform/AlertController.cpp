/*
 * Shows an alert either as a QMessageBox or, when a test has queued an answer with
 * setNextAnswer(), not at all, running the chosen action's handler instead. The queued answer and
 * the last alert answered that way live in function-local statics shared by every AlertController.
 * nextAnswerAction() consumes the answer, so it applies only to the next present() or
 * presentAndWait(). A real box maps each action to a button and runs the handler of whichever
 * button ended it.
 */
#include <platform/AlertController.h>

#include <platform/PlatformLogging.h>

#include <QCoreApplication>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

std::optional<QString> &nextAnswer()
{
    static std::optional<QString> answer;
    return answer;
}

std::pair<QString, QString> &lastAnswered()
{
    static std::pair<QString, QString> alert;
    return alert;
}

QMessageBox::ButtonRole roleOf(AlertController::ActionStyle style)
{
    switch (style) {
    case AlertController::ActionStyle::Cancel:
        return QMessageBox::RejectRole;
    case AlertController::ActionStyle::Destructive:
        return QMessageBox::DestructiveRole;
    case AlertController::ActionStyle::Default:
        break;
    }
    // Default, like any value outside the listed cases, maps to the accept role.
    return QMessageBox::AcceptRole;
}

} // namespace

AlertController::AlertController(const QString &title, const QString &message)
    : m_title(title)
    , m_message(message)
{
}

void AlertController::addAction(const QString &title, ActionStyle style, std::function<void()> handler)
{
    m_actions.append({ title, style, std::move(handler) });
}

void AlertController::setNextAnswer(const QString &actionTitle)
{
    nextAnswer() = actionTitle;
}

std::pair<QString, QString> AlertController::lastAnsweredWithoutAsking()
{
    return lastAnswered();
}

std::optional<const AlertController::Action *> AlertController::nextAnswerAction() const
{
    // The answer is read and cleared in one step, so this alert spends it even when it names none
    // of its actions.
    const std::optional<QString> answer = std::exchange(nextAnswer(), std::nullopt);
    if (!answer)
        return std::nullopt;
    // Recorded before the title lookup, so an answer that matches no action still shows up in
    // lastAnsweredWithoutAsking().
    lastAnswered() = { m_title, m_message };
    const auto action = std::find_if(m_actions.cbegin(), m_actions.cend(),
        [&](const Action &candidate) { return candidate.title == *answer; });
    if (action == m_actions.cend()) {
        qCWarning(lcPlatform) << "alert" << m_title << "has no action" << *answer;
        // An optional holding null, unlike an empty one: callers then show no box and run nothing,
        // while an empty optional means the box is shown.
        return nullptr;
    }
    return &*action;
}

void AlertController::present(QWidget *presenter) const
{
    if (const std::optional<const Action *> chosen = nextAnswerAction()) {
        if (*chosen && (*chosen)->handler)
            QTimer::singleShot(0, presenter ? static_cast<QObject *>(presenter) : qApp, (*chosen)->handler);
        return;
    }
    QMessageBox *box = makeBox(presenter);
    // present() keeps no pointer to the box, so the box deletes itself once it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void AlertController::presentAndWait(QWidget *presenter) const
{
    if (const std::optional<const Action *> chosen = nextAnswerAction()) {
        if (*chosen && (*chosen)->handler)
            (*chosen)->handler();
        return;
    }
    const std::unique_ptr<QMessageBox> box(makeBox(presenter));
    // exec() runs a nested event loop; the finished handler from makeBox has run before it
    // returns, and the unique_ptr then deletes the box.
    box->exec();
}

QMessageBox *AlertController::makeBox(QWidget *presenter) const
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, m_title, m_message, QMessageBox::NoButton,
        presenter ? presenter->window() : nullptr);
    // The handlers are copied into the finished lambda, so the box does not depend on this
    // controller still existing.
    QHash<QAbstractButton *, std::function<void()>> handlers;
    for (const Action &action : m_actions) {
        QPushButton *button = box->addButton(action.title, roleOf(action.style));
        handlers.insert(button, action.handler);
        if (action.style == ActionStyle::Cancel) {
            // The safe answer is the one a stray Return or Escape gives.
            box->setDefaultButton(button);
            box->setEscapeButton(button);
        }
    }
    // On finished rather than on each button's click: closing the window answers too, as
    // the escape button, which Qt only records after it has finished.
    QObject::connect(box, &QMessageBox::finished, box, [box, handlers] {
        // When no button was clicked, as when the window is closed, the escape button counts as
        // the answer. A button with no handler yields an empty function, which is skipped.
        QAbstractButton *answer = box->clickedButton() ? box->clickedButton() : box->escapeButton();
        if (const std::function<void()> handler = handlers.value(answer))
            handler();
    });
    return box;
}
