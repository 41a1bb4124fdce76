/*
 * Follows the trailing-action swipe on one row. begin fetches the row's actions and builds their
 * buttons, dragTo follows the pointer, and end either performs the first action or settles open or
 * closed. Every change of the offset emits offsetChanged, so the table can call placeButtons with
 * the row's rectangle. reset drops the row, its actions and its buttons, and also runs when a
 * settle ends at 0.
 */
#include "TableSwipeController.h"

#include "TableView.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

constexpr int minimumButtonWidth = 74;
constexpr int buttonTextPadding = 15;
// Released past this share of the row's width, a swipe performs the first action.
constexpr double fullSwipeShare = 0.6;
constexpr int settleMs = 200;

QString buttonStyleSheet(const QColor &background)
{
    return QStringLiteral(
        "QPushButton { background-color: %1; color: white; border: none; padding: 0 %2px; }")
        .arg(background.name(QColor::HexArgb))
        .arg(buttonTextPadding);
}

} // namespace

TableSwipeController::TableSwipeController(TableView &table)
    : QObject(&table)
    , m_table(table)
{
    m_settle.setDuration(settleMs);
    m_settle.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_settle, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setOffset(value.toInt()); });
    connect(&m_settle, &QVariantAnimation::finished, this, [this] {
        // Settling closed ends the swipe and clears the buttons; settling open keeps them.
        if (m_offset == 0)
            reset();
    });
}

bool TableSwipeController::begin(int row)
{
    // A new swipe on the row already open keeps its state and buttons.
    if (row == m_row)
        return true;
    reset();
    m_actions = m_table.trailingSwipeActions(row);
    // A row without actions cannot be swiped.
    if (m_actions.isEmpty())
        return false;
    m_row = row;
    buildButtons();
    return true;
}

void TableSwipeController::dragTo(int offset)
{
    m_settle.stop();
    // Dragging past closed stays at 0. Stopping the settle lets the pointer take over
    // mid-animation.
    setOffset(std::max(0, offset));
}

void TableSwipeController::end()
{
    if (!isActive())
        return;
    // In a viewport 400 wide, a release at 240 or more performs the first action.
    if (m_offset >= m_table.viewport()->width() * fullSwipeShare) {
        m_table.performTrailingAction(m_actions.first());
        return;
    }
    // Otherwise it snaps open when at least half the buttons' width shows: with buttons 150 wide,
    // 75 opens and 74 closes.
    settleAt(m_offset >= openWidth() / 2 ? openWidth() : 0);
}

void TableSwipeController::close(bool animated)
{
    if (!isActive())
        return;
    if (animated)
        settleAt(0);
    else
        reset();
}

void TableSwipeController::reset()
{
    m_settle.stop();
    // Taken before the offset is zeroed, so a signal is emitted only if something was shown.
    const bool moved = m_offset != 0;
    m_row = -1;
    m_offset = 0;
    m_actions.clear();
    if (m_buttons) {
        // Maybe called from one of its buttons' clicks.
        m_buttons->hide();
        m_buttons->deleteLater();
        m_buttons = nullptr;
    }
    if (moved)
        Q_EMIT offsetChanged();
}

void TableSwipeController::placeButtons(const QRect &rowRect)
{
    if (!m_buttons)
        return;
    // The buttons fill the row's last offset pixels from its right edge: with right 399 and offset
    // 100 they start at x 300.
    m_buttons->setGeometry(rowRect.right() + 1 - m_offset, rowRect.top(), m_offset, rowRect.height());
    m_buttons->setVisible(m_offset > 0);
}

void TableSwipeController::setOffset(int offset)
{
    // No signal when nothing changed.
    if (offset == m_offset)
        return;
    m_offset = offset;
    Q_EMIT offsetChanged();
}

void TableSwipeController::settleAt(int offset)
{
    m_settle.stop();
    // Starting from the current offset lets a settle take over smoothly from a drag.
    m_settle.setStartValue(m_offset);
    m_settle.setEndValue(offset);
    m_settle.start();
}

void TableSwipeController::buildButtons()
{
    m_buttons = new QWidget(m_table.viewport());
    auto *layout = new QHBoxLayout(m_buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The first action sits at the trailing edge.
    for (auto action = m_actions.crbegin(); action != m_actions.crend(); ++action) {
        auto *button = new QPushButton(action->title, m_buttons);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(buttonStyleSheet(action->effectiveBackgroundColor()));
        button->setMinimumWidth(minimumButtonWidth);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QPushButton::clicked, this,
            [this, performed = *action] { m_table.performTrailingAction(performed); });
        layout->addWidget(button);
    }
    m_buttons->hide();
}

int TableSwipeController::openWidth() const
{
    // The open width is the layout's preferred width, each button at least 74 pixels.
    return m_buttons ? m_buttons->sizeHint().width() : 0;
}
