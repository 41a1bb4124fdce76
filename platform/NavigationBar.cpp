/*
 * Draws a fixed-height bar with a back button or left buttons, a centred title and right buttons.
 * Each showItems call rebuilds both sides from actions and deletes the previous buttons, and
 * buttonFor finds the button made for an action. The title label spans the whole bar beneath the
 * buttons, so it stays centred however wide either side grows, and a resize re-spans it.
 */
#include <platform/NavigationBar.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
    , m_backButton(new QToolButton(this))
    , m_title(new QLabel(this))
    , m_left(new QHBoxLayout)
    , m_right(new QHBoxLayout)
{
    setObjectName(QStringLiteral("navigationBar"));
    setFixedHeight(barHeight);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backButton->setAutoRaise(true);
    m_backButton->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    connect(m_backButton, &QToolButton::clicked, this, &NavigationBar::backRequested);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    // The label lies across the buttons' area, so clicks must pass through it to reach them.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    m_left->addWidget(m_backButton);
    row->addLayout(m_left);
    row->addStretch();
    row->addLayout(m_right);
}

void NavigationBar::setBackIndicatorImage(const QIcon &icon)
{
    m_backButton->setIcon(icon);
}

void NavigationBar::showItems(const QString &title, const QString &backTitle,
    const QList<QAction *> &leftItems, const QList<QAction *> &rightItems)
{
    m_title->setText(title);
    m_backButton->setText(backTitle);
    // Left items take the back button's place: it shows only with a non-empty back title and no
    // left items.
    m_backButton->setVisible(!backTitle.isEmpty() && leftItems.isEmpty());
    fillSide(m_left, m_leftButtons, leftItems);
    fillSide(m_right, m_rightButtons, rightItems);
    placeTitle();
}

QString NavigationBar::title() const
{
    return m_title->text();
}

QToolButton *NavigationBar::buttonFor(const QAction *item) const
{
    for (QToolButton *button : m_leftButtons + m_rightButtons) {
        if (button->defaultAction() == item)
            return button;
    }
    return nullptr;
}

void NavigationBar::fillSide(QHBoxLayout *side, QList<QToolButton *> &buttons, const QList<QAction *> &items)
{
    // Old buttons are deleted rather than reused, so a pointer from buttonFor is stale after the
    // next showItems.
    qDeleteAll(buttons);
    buttons.clear();
    for (QAction *item : items) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(item);
        button->setAutoRaise(true);
        // An action without an icon shows its text instead.
        button->setToolButtonStyle(item->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(24, 24));
        side->addWidget(button);
        buttons.append(button);
    }
}

// The title stays centred on the bar, whatever sits on either side of it.
void NavigationBar::placeTitle()
{
    // Full width and lowered below its siblings, the label centres its text on the whole bar
    // rather than on the gap between the sides.
    m_title->setGeometry(0, 0, width(), barHeight);
    m_title->lower();
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTitle();
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    // The bottom row, y = 43 on the 44-point bar, carries a separator in the palette's Mid colour.
    painter.drawLine(0, barHeight - 1, width(), barHeight - 1);
}
