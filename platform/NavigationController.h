#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class NavigationBar;
class QStackedWidget;
class ScreenController;

// A stack of screens in one window, the root at the bottom, with a navigation bar across the
// top. Screens span the whole controller, under the bar, so a screen's frames are window
// coordinates. The stack changes at once; an animated push or pop only slides
// pictures of the two screens across, and the screen that went away is deleted after it.
class NavigationController : public QWidget
{
    Q_OBJECT

public:
    explicit NavigationController(ScreenController *root, QWidget *parent = nullptr);
    ~NavigationController() override;

    QList<ScreenController *> viewControllers() const;
    ScreenController *topViewController() const;
    NavigationBar *navigationBar() const { return m_bar; }

    // Takes ownership of `screen`.
    void pushViewController(ScreenController *screen, bool animated);
    // Returns false when only the root is left, which is never popped.
    bool popViewController(bool animated);
    // Pops every screen above the root; only the top one moves out of sight.
    void popToRootViewController(bool animated);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Direction { Forward, Backward };

    ScreenController *screenAt(int index) const;
    void showTopInBar();
    void transition(bool animated, const QPixmap &from, Direction direction, std::function<void()> done);
    void finishTransition();

    QStackedWidget *m_stack;
    NavigationBar *m_bar;
    QPointer<QWidget> m_transitionOverlay;
    std::function<void()> m_transitionDone;
};
