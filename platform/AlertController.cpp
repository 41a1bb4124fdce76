#include "AlertController.h"

#include "PlatformLogging.h"

#include <QCoreApplication>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

std::optional<QString> &nextAnswer()
{
    static std::optional<QString> answer;
    return answer;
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

bool AlertController::answerWithoutAsking(QWidget *presenter) const
{
    const std::optional<QString> answer = std::exchange(nextAnswer(), std::nullopt);
    if (!answer)
        return false;
    const auto action = std::find_if(m_actions.cbegin(), m_actions.cend(),
        [&](const Action &candidate) { return candidate.title == *answer; });
    if (action == m_actions.cend()) {
        qCWarning(lcPlatform) << "alert" << m_title << "has no action" << *answer;
        return true;
    }
    if (action->handler)
        QTimer::singleShot(0, presenter ? static_cast<QObject *>(presenter) : qApp, action->handler);
    return true;
}

void AlertController::present(QWidget *presenter) const
{
    if (answerWithoutAsking(presenter))
        return;
    auto *box = new QMessageBox(QMessageBox::NoIcon, m_title, m_message, QMessageBox::NoButton,
        presenter ? presenter->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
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
        QAbstractButton *answer = box->clickedButton() ? box->clickedButton() : box->escapeButton();
        if (const std::function<void()> handler = handlers.value(answer))
            handler();
    });
    box->open();
}
