#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The bar across the top of a navigation controller: the back button or the left items, the
// title in the middle, the right items.
class NavigationBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 44; // points

    explicit NavigationBar(QWidget *parent = nullptr);

    void setBackIndicatorImage(const QIcon &icon);
    // An empty back title hides the back button.
    void showItems(const QString &title, const QString &backTitle, const QList<QAction *> &leftItems,
        const QList<QAction *> &rightItems);

    QString title() const;
    QToolButton *backButton() const { return m_backButton; }
    // The button that shows `item`, or nullptr.
    QToolButton *buttonFor(const QAction *item) const;

Q_SIGNALS:
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillSide(QHBoxLayout *side, QList<QToolButton *> &buttons, const QList<QAction *> &items);
    void placeTitle();

    QToolButton *m_backButton;
    QLabel *m_title;
    QHBoxLayout *m_left;
    QHBoxLayout *m_right;
    QList<QToolButton *> m_leftButtons;
    QList<QToolButton *> m_rightButtons;
};
