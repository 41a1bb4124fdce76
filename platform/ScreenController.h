#pragma once

#include <platform/Segue.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class NavigationController;
class NavigationItem;

// A screen: its view is this widget, laid out by the screen's interface file; a subclass
// overrides the lifecycle hooks it needs.
//
// viewDidLoad runs once, before the screen first appears (or at loadViewIfNeeded()). The
// appearance hooks run when the screen comes into sight or leaves it in a visible window:
// pushed or popped by its navigation controller, presented or dismissed, or when the window
// shows or hides. will* run before the move, did* after its animation.
class ScreenController : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenController(QWidget *parent = nullptr);
    ~ScreenController() override;

    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_loaded; }

    // The title shown in the navigation bar.
    QString title() const;
    void setTitle(const QString &title);
    NavigationItem *navigationItem() const { return m_navigationItem; }

    // The navigation controller whose stack holds this screen, if any. A presented screen has none.
    NavigationController *navigationController() const { return m_navigationController; }
    ScreenController *presentingViewController() const { return m_presenting; }
    ScreenController *presentedViewController() const { return m_presented; }

    // Shows `screen` over the whole window, above everything in it. Takes ownership; it is
    // deleted once dismissed.
    void presentViewController(ScreenController *screen, bool animated);
    // Dismisses the screen that this one presented or, when it presented none, this screen
    // itself if it was presented. Does nothing for a screen that is neither.
    void dismissViewController(bool animated);

    const SegueTable &segueTable() const { return m_segues; }
    void setSegueTable(SegueTable segues);
    // Makes the segue's destination, lets prepareForSegue() see it, then pushes or presents
    // it. An identifier missing from the table is logged and ignored.
    void performSegue(const QString &identifier, QObject *sender);
    // The same, and `prepare` sees the destination first: for what the performer hands on
    // rather than the screen it performs on.
    void performSegue(const QString &identifier, QObject *sender,
        const std::function<void(ScreenController *destination)> &prepare);

protected:
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated) }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated) }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated) }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated) }
    virtual void prepareForSegue(ScreenController *destination, const QString &identifier, QObject *sender);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class NavigationController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    // Each begin is matched by one end; a screen already in (or going to) the asked state
    // is left alone.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();
    void dismissPresented(bool animated);

    NavigationItem *m_navigationItem;
    QPointer<NavigationController> m_navigationController;
    QPointer<ScreenController> m_presenting;
    QPointer<ScreenController> m_presented;
    SegueTable m_segues;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
    bool m_loaded = false;
};
