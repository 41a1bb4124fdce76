/*
 * Tests how ScreenController and NavigationController handle the navigation stack, modal
 * presentation and segues. Each test screen writes its lifecycle hooks into one shared string
 * list, and the test compares that list with the expected order. App builds a root screen with one
 * push segue and one modal segue, wraps it in a navigation controller, and clears the log once the
 * window is exposed, so each test sees only the calls its own actions cause. Animated transitions
 * finish later, so log checks after push, pop, present and dismiss poll with the QTRY macros.
 */
#include <platform/NavigationBar.h>
#include <platform/NavigationController.h>
#include <platform/NavigationItem.h>
#include <platform/ScreenController.h>
#include <tests/support/TestMain.h>

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Writes every lifecycle call into a shared log as "<name> <hook>".
class RecordingScreen : public ScreenController
{
public:
    // The log is held by reference, so it must outlive the screen. Every screen made for one App
    // writes into App::log, which keeps the hooks of all screens in one interleaved order. Using
    // the name as the title lets tests read it back from the bar and the back button.
    RecordingScreen(const QString &name, QStringList &log)
        : m_name(name)
        , m_log(log)
    {
        setTitle(name);
    }

    // Set by prepareForSegue, so the segue test can check which identifier and sender reached the
    // source screen.
    QString preparedIdentifier;
    QObject *preparedSender = nullptr;
    QString destinationTitleWhenPrepared;

protected:
    void viewDidLoad() override { record(u"didLoad"_qs); }
    void viewWillAppear(bool) override { record(u"willAppear"_qs); }
    void viewDidAppear(bool) override { record(u"didAppear"_qs); }
    void viewWillDisappear(bool) override { record(u"willDisappear"_qs); }
    void viewDidDisappear(bool) override { record(u"didDisappear"_qs); }
    // The prepare entry is logged before anything else the segue causes, which lets the segue test
    // prove that preparation runs before the destination's didLoad.
    void prepareForSegue(ScreenController *destination, const QString &identifier, QObject *sender) override
    {
        record(u"prepare "_qs + identifier);
        preparedIdentifier = identifier;
        preparedSender = sender;
        // What a screen's prepareForSegue does: hand a value over before the destination loads.
        destination->setTitle(u"handed over"_qs);
    }

private:
    // For example, a screen named "home" appends "home didLoad" from viewDidLoad.
    void record(const QString &hook) { m_log << m_name + u' ' + hook; }

    QString m_name;
    QStringList &m_log;
};

struct App
{
    // The segue factories capture this, so the screens they create log into this App's log; the
    // App has to stay in place while segues can run.
    App()
    {
        root = new RecordingScreen(u"home"_qs, log);
        SegueTable segues;
        segues.add({ u"goToResult"_qs, SeguePresentation::Push,
            [this] { return new RecordingScreen(u"result"_qs, log); } });
        segues.add({ u"goToInfoPage"_qs, SeguePresentation::Modal,
            [this] { return new RecordingScreen(u"info"_qs, log); } });
        root->setSegueTable(segues);
        navigation = new NavigationController(root);
        navigation->resize(390, 844);
    }
    ~App() { delete navigation; }

    void show()
    {
        navigation->show();
        QVERIFY(QTest::qWaitForWindowExposed(navigation));
        // Clearing here drops the root's own didLoad, willAppear and didAppear entries, so each
        // test starts from an empty log.
        log.clear();
    }

    QStringList log;
    RecordingScreen *root;
    NavigationController *navigation;
};

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Constructing the controller logs nothing; the root loads only when the window is shown.
    // After hide, mid(3) skips the three appearance entries and leaves only the disappear pair.
    void theRootLoadsAndAppearsWithTheWindow()
    {
        App app;
        QVERIFY(app.log.isEmpty());
        app.navigation->show();
        QCOMPARE(app.log, (QStringList { u"home didLoad"_qs, u"home willAppear"_qs, u"home didAppear"_qs }));
        app.navigation->hide();
        QCOMPARE(app.log.mid(3), (QStringList { u"home willDisappear"_qs, u"home didDisappear"_qs }));
    }

    // Each transition runs once animated and once at once; the expected hook order is the same in
    // both rows.
    void pushAndPop_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::addRow("animated") << true;
        QTest::addRow("at once") << false;
    }

    void pushAndPop()
    {
        QFETCH(bool, animated);
        App app;
        app.show();
        QPointer pushed = new RecordingScreen(u"result"_qs, app.log);
        app.navigation->pushViewController(pushed, animated);
        QCOMPARE(app.navigation->topViewController(), pushed.data());
        // The new screen loads before any appearance hook runs. The outgoing and incoming screens
        // then alternate: will-hooks first, then did-hooks.
        QTRY_COMPARE(app.log,
            (QStringList { u"result didLoad"_qs, u"home willDisappear"_qs, u"result willAppear"_qs,
                u"home didDisappear"_qs, u"result didAppear"_qs }));
        QCOMPARE(pushed->geometry(), QRect(0, 0, 390, 844)); // under the bar

        app.log.clear();
        QVERIFY(app.navigation->popViewController(animated));
        QCOMPARE(app.navigation->viewControllers(), QList<ScreenController *> { app.root });
        QTRY_COMPARE(app.log,
            (QStringList { u"result willDisappear"_qs, u"home willAppear"_qs, u"result didDisappear"_qs,
                u"home didAppear"_qs }));
        // The QPointer turns null only when the popped screen is deleted; QTRY waits because the
        // deletion may happen after the transition ends.
        QTRY_VERIFY(!pushed); // deleted once gone
        QVERIFY(!app.navigation->popViewController(animated)); // the root stays
    }

    void theBarShowsTheTopScreen()
    {
        App app;
        app.show();
        NavigationBar *bar = app.navigation->navigationBar();
        QCOMPARE(bar->title(), u"home"_qs);
        // The root has nothing beneath it, so no back button is shown.
        QVERIFY(bar->backButton()->isHidden());

        auto *share = new QAction(u"Share"_qs, app.root);
        app.root->navigationItem()->setRightBarButtonItems({ share });
        // buttonFor returns the tool button shown for an action, or null when the top screen's
        // item does not list it; the check after the push relies on that null.
        QToolButton *shareButton = bar->buttonFor(share);
        QVERIFY(shareButton);
        QSignalSpy shared(share, &QAction::triggered);
        shareButton->click();
        QCOMPARE(shared.size(), 1);

        app.navigation->pushViewController(new RecordingScreen(u"result"_qs, app.log), false);
        QCOMPARE(bar->title(), u"result"_qs);
        QVERIFY(!bar->backButton()->isHidden());
        // The back button carries the title of the screen beneath the top one.
        QCOMPARE(bar->backButton()->text(), u"home"_qs);
        QVERIFY(!bar->buttonFor(share));
        bar->backButton()->click();
        QCOMPARE(app.navigation->topViewController(), app.root);
        QCOMPARE(bar->title(), u"home"_qs);
    }

    void presentAndDismiss()
    {
        App app;
        app.show();
        QPointer info = new RecordingScreen(u"info"_qs, app.log);
        app.root->presentViewController(info, true);
        QCOMPARE(app.root->presentedViewController(), info.data());
        QCOMPARE(info->presentingViewController(), app.root);
        // A presented screen stays outside the stack, so it has no navigation controller.
        QVERIFY(!info->navigationController());
        QTRY_COMPARE(app.log,
            (QStringList { u"info didLoad"_qs, u"home willDisappear"_qs, u"info willAppear"_qs,
                u"home didDisappear"_qs, u"info didAppear"_qs }));
        QCOMPARE(info->geometry(), app.navigation->rect()); // over everything, the bar too
        QVERIFY(info->isVisible());

        // Resizing checks that the presented screen follows the window's current rect, not just
        // the size it had when presented.
        app.navigation->resize(400, 700);
        QCOMPARE(info->geometry(), app.navigation->rect());

        app.log.clear();
        info->dismissViewController(true);
        QVERIFY(!app.root->presentedViewController());
        QTRY_COMPARE(app.log,
            (QStringList { u"info willDisappear"_qs, u"home willAppear"_qs, u"info didDisappear"_qs,
                u"home didAppear"_qs }));
        QTRY_VERIFY(!info);
    }

    // A pushed screen that neither presented nor was presented ignores dismiss: the stack and the
    // log stay unchanged, even with animation requested.
    void dismissingWhatWasNeitherPresentedNorPresentingDoesNothing()
    {
        App app;
        app.show();
        auto *pushed = new RecordingScreen(u"result"_qs, app.log);
        app.navigation->pushViewController(pushed, false);
        app.log.clear();
        pushed->dismissViewController(true);
        QCOMPARE(app.navigation->topViewController(), pushed);
        QVERIFY(app.log.isEmpty());
    }

    void seguesPrepareTheDestinationBeforeItLoads_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("pushed");
        QTest::addRow("push") << u"goToResult"_qs << true;
        QTest::addRow("modal") << u"goToInfoPage"_qs << false;
    }

    // The pushed column picks where the destination ends up: on top of the stack for the push row,
    // or as the root's presented screen for the modal row.
    void seguesPrepareTheDestinationBeforeItLoads()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, pushed);
        App app;
        app.show();
        QPushButton sender(u"About"_qs);
        app.root->performSegue(identifier, &sender);

        QCOMPARE(app.root->preparedIdentifier, identifier);
        QCOMPARE(app.root->preparedSender, &sender);
        // The source's prepare entry must come first and the destination's didLoad second, which
        // proves the hand-over lands before loading.
        QCOMPARE(app.log.first(), u"home prepare "_qs + identifier);
        const QString name = pushed ? u"result"_qs : u"info"_qs;
        QCOMPARE(app.log.at(1), name + u" didLoad"_qs);
        ScreenController *destination
            = pushed ? app.navigation->topViewController() : app.root->presentedViewController();
        QVERIFY(destination && destination != app.root);
        // Reading "handed over" instead of the screen's own name shows that the title set in
        // prepareForSegue was not overwritten afterwards.
        QCOMPARE(destination->title(), u"handed over"_qs);
        // The destination can go on with the same table.
        QVERIFY(destination->segueTable().find(u"goToResult"_qs));
    }

    void anUnknownSegueIsIgnored()
    {
        App app;
        app.show();
        // ignoreMessage also makes the test fail if no matching warning is emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no segue .*goToNowhere"_qs));
        app.root->performSegue(u"goToNowhere"_qs, nullptr);
        QCOMPARE(app.navigation->viewControllers().size(), 1);
        QVERIFY(!app.root->presentedViewController());
        QVERIFY(app.log.isEmpty());
    }

    // A Push segue on a screen without a navigation controller falls back to presenting the
    // destination. log is declared before lone, so it outlives lone and every screen that logs
    // into it.
    void aPushWithoutNavigationPresents()
    {
        QStringList log;
        RecordingScreen lone(u"lone"_qs, log);
        SegueTable segues;
        segues.add({ u"goToResult"_qs, SeguePresentation::Push,
            [&log] { return new RecordingScreen(u"result"_qs, log); } });
        lone.setSegueTable(segues);
        lone.show();
        lone.performSegue(u"goToResult"_qs, nullptr);
        QVERIFY(lone.presentedViewController());
    }
};

KESTRAVE_TEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
