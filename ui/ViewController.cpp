/*
 * Runs the home screen. The constructor sets colours, hides the overlays and wires the buttons;
 * viewDidLoad adds gestures, lays out and starts a re-check of the monitored hosts; viewWillAppear
 * and resizeEvent refresh the counters from SavedHostManager. Layout uses absolute frames computed
 * from screenWidth and screenHeight: applyLayout places the rows top to bottom, then fitToWindow
 * and placeCounters adjust them. A host check goes to CheckFlow, whose noCertificate and failed
 * signals come back as text in the error label. The side menu and the typing backdrop show and
 * hide by animating their alpha and, for the menu, its left edge, which isMenuOpen reads back.
 */
#include <ui/ViewController.h>

#include <monitor/CheckExchange.h>
#include <monitor/SavedHostRecheck.h>
#include <platform/Animation.h>
#include <platform/Bundle.h>
#include <platform/NavigationController.h>
#include <platform/NavigationItem.h>
#include <platform/ReviewPrompt.h>
#include <platform/ShareSheet.h>
#include <platform/SwipeGestureRecognizer.h>
#include <platform/TapGestureRecognizer.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <store/SavedHostManager.h>
#include <ui/ScreenGlobals.h>
#include <ui/Segues.h>
#include <ui/Theme.h>

#include <QAction>
#include <QShortcut>

namespace {

// Animation lengths as passed to animate(); closing the menu runs slower than opening it.
constexpr double menuOpenDuration = 0.2;
constexpr double menuCloseDuration = 0.35;
constexpr double typingFadeDuration = 0.3;
// Alphas the backdrops and badges reach when shown; their hidden state is 0.
constexpr qreal menuBackgroundOpenAlpha = 0.7;
constexpr qreal typingBackgroundAlpha = 0.9;
constexpr qreal badgeAlpha = 0.8;
constexpr qreal badgeSize = 24;
// A store review is requested when the count of checked hosts is a non-zero multiple of this, so
// at 3, 6, 9 and so on.
constexpr qsizetype reviewEvery = 3;

// An opaque grey with the same level, between 0 and 1, in all three channels.
QColor grey(float level)
{
    return QColor::fromRgbF(level, level, level);
}

// Makes the badge a 24-point square; a corner radius of half that size turns it into a circle,
// with a soft shadow centred under it.
void styleBadge(QPushButton *badge)
{
    setFrame(badge, withHeight(withWidth(frame(badge), badgeSize), badgeSize));
    ViewLayer *badgeLayer = layer(badge);
    badgeLayer->setCornerRadius(badgeSize / 2);
    badgeLayer->setShadowColor(Qt::black);
    badgeLayer->setShadowOpacity(0.3);
    badgeLayer->setShadowOffset(QPointF(0, 0));
    badgeLayer->setShadowRadius(2);
}

void styleCounter(QLabel *counter)
{
    layer(counter)->setCornerRadius(8);
}

// Places `label` centred under `counter`, 2 points below it.
void placeCaption(QLabel *label, const QLabel *counter, bool alsoTop)
{
    // With alsoTop false only the horizontal centre moves and the label keeps its top, which is
    // how placeCounters shifts captions sideways after applyLayout has set their height.
    QRectF labelFrame = withCenterX(frame(label), frame(counter).center().x());
    if (alsoTop)
        labelFrame = withTop(labelFrame, frame(counter).bottom() + 2);
    setFrame(label, labelFrame);
}

} // namespace

// The references and the CheckFlow are all set before the body runs, so wireActions can connect to
// m_checkFlow at its end.
ViewController::ViewController(
    CheckRequests checks, SavedHostManager &hosts, SavedHostRecheck &recheck, QWidget *parent)
    : ScreenController(parent)
    , m_checkState(checks.checkState)
    , m_hosts(hosts)
    , m_recheck(recheck)
    , m_checkFlow(new CheckFlow(*this, checks.session, checks.checkState, checks.serviceBaseUrl))
{
    // setupUi must run first, because every later line reaches its widgets through m_ui.
    m_ui.setupUi(this);
    setTitle(QStringLiteral("Kestrave"));
    // The menu button goes on the left of the navigation bar and the share button on the right.
    navigationItem()->setLeftBarButtonItems({ m_ui.menuButton });
    navigationItem()->setRightBarButtonItems({ m_ui.shareButton });
    // The state the screen starts in: the menu closed and off screen, the typing backdrop
    // hidden.
    setBackgroundColor(m_ui.menuBackground, Qt::black);
    setBackgroundColor(m_ui.menuView, Theme::surfaceColor());
    setBackgroundColor(m_ui.typingBackgroundView, Theme::backgroundColor());
    setBackgroundColor(m_ui.checkedNumber, Theme::surfaceColor());
    setBackgroundColor(m_ui.monitoringNumber, Theme::surfaceColor());
    setTextColor(m_ui.errorLabel, Theme::expiredColor());
    setAlpha(m_ui.menuBackground, 0);
    setAlpha(m_ui.menuView, 0);
    setAlpha(m_ui.typingBackgroundView, 0);
    wireActions();
}

ViewController::~ViewController()
{
    // Undoes the delegate that viewDidLoad set on the field before this object goes away.
    setTextFieldDelegate(m_ui.hostnameField, nullptr);
}

void ViewController::wireActions()
{
    // A check's outcome arrives through these two signals, and both write into the shared error
    // label.
    connect(m_checkFlow, &CheckFlow::noCertificate, this, &ViewController::showNoCertificate);
    connect(m_checkFlow, &CheckFlow::failed, this, &ViewController::showCheckFailure);
    connect(m_ui.checkButton, &QPushButton::clicked, this, [this] { checkButton(m_ui.checkButton); });
    // Enter in the host field does what the Check button does.
    connect(m_ui.hostnameField, &QLineEdit::returnPressed, m_ui.checkButton, &QPushButton::click);
    // Typing clears any earlier error; textEdited fires only for edits by the user, so the setText
    // in startNewCheck does not trigger it.
    connect(m_ui.hostnameField, &QLineEdit::textEdited, m_ui.errorLabel, &QLabel::clear);
    connect(m_ui.menuButton, &QAction::triggered, this, [this] { menuButton(m_ui.menuButton); });
    connect(m_ui.shareButton, &QAction::triggered, this, [this] { actionButton(m_ui.shareButton); });
    connect(m_ui.checkNewEntry, &QPushButton::clicked, this, [this] { checkNewButton(m_ui.checkNewEntry); });
    // The three information entries share one handler; prepareForSegue later tells which entry was
    // clicked by its text.
    for (QPushButton *entry : { m_ui.aboutEntry, m_ui.helpEntry, m_ui.termsEntry })
        connect(entry, &QPushButton::clicked, this, [this, entry] { goToInfoPage(entry); });
    connect(m_ui.settingsEntry, &QPushButton::clicked, this, [this] { settingsButton(m_ui.settingsEntry); });
    connect(m_ui.monitoringButton, &QPushButton::clicked, this,
        [this] { monitoringButton(m_ui.monitoringButton); });
    connect(m_ui.historyButton, &QPushButton::clicked, this, [this] { historyButton(m_ui.historyButton); });
    connect(m_ui.expiringSoonButton, &QPushButton::clicked, this,
        [this] { expiringSoonButton(m_ui.expiringSoonButton); });
    // The expired badge leads where the expiring-soon badge does: to the hosts it counts.
    connect(
        m_ui.expiredButton, &QPushButton::clicked, this, [this] { expiringSoonButton(m_ui.expiredButton); });
    // Escape closes the menu anywhere in the window and does nothing while the menu is closed.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (isMenuOpen())
            hideMenu();
    });
}

void ViewController::viewDidLoad()
{
    // From here on the field reports the start and end of editing to this screen, which fades the
    // typing backdrop in and out.
    setTextFieldDelegate(m_ui.hostnameField, this);
    // applyLayout needs screenWidth and screenHeight, which resizeEvent keeps at the window's
    // size.
    applyLayout();
    auto *checkedTap = new TapGestureRecognizer(m_ui.checkedNumber);
    connect(checkedTap, &GestureRecognizer::recognized, this,
        [this] { showCheckedHostsWithSender(m_ui.checkedNumber); });
    auto *monitoringTap = new TapGestureRecognizer(m_ui.monitoringNumber);
    connect(monitoringTap, &GestureRecognizer::recognized, this,
        [this] { showMonitoringHostsWithSender(m_ui.monitoringNumber); });
    // A tap anywhere on the screen ends editing.
    auto *viewTap = new TapGestureRecognizer(this);
    connect(viewTap, &GestureRecognizer::recognized, this, &ViewController::dismissKeyboard);
    // With no host checked or monitored yet, the field takes focus at once so the user can type
    // straight away.
    if (m_hosts.checkedHostCount() == 0 && m_hosts.monitoredHostCount() == 0)
        becomeFirstResponder(m_ui.hostnameField);
    // Tapping the menu's logo or the dimmed backdrop beside the menu closes it; the cast gives the
    // initializer list a single element type.
    for (QWidget *closer : { static_cast<QWidget *>(m_ui.menuLogo), m_ui.menuBackground }) {
        auto *tap = new TapGestureRecognizer(closer);
        connect(tap, &GestureRecognizer::recognized, this, &ViewController::hideMenu);
    }
    // A swipe to the right opens the menu and a swipe to the left closes it, matching the way it
    // slides in from the left edge.
    auto *swipeRight = new SwipeGestureRecognizer(this, SwipeGestureRecognizer::Direction::Right);
    connect(swipeRight, &GestureRecognizer::recognized, this, &ViewController::showMenu);
    auto *swipeLeft = new SwipeGestureRecognizer(this, SwipeGestureRecognizer::Direction::Left);
    connect(swipeLeft, &GestureRecognizer::recognized, this, &ViewController::hideMenu);
    // The monitored hosts are re-checked once, when the view loads.
    m_recheck.recheckMonitoredHosts();
    showVersion();
}

void ViewController::applyLayout()
{
    // Every position comes from the window size. Each row is placed from the bottom of the one
    // above it, so the order of the steps below must hold.
    const double w = screenWidth;
    const double h = screenHeight;

    ViewLayer *menuLayer = layer(m_ui.menuView);
    menuLayer->setShadowColor(Qt::black);
    menuLayer->setShadowOpacity(0.4);
    menuLayer->setShadowOffset(QPointF(0, 0));
    menuLayer->setShadowRadius(10);

    // The logo is centred horizontally with its top at 15% of the height, e.g. 126.6 on an
    // 844-point window.
    setFrame(m_ui.logo, withTop(withCenterX(frame(m_ui.logo), w * 0.5), h * 0.15));

    // The field spans 90% of the width and 8% of the height, starting 10% of the height below the
    // logo: on a 390 by 844 window it is 351 by 67.52 points.
    QRectF field = withWidth(frame(m_ui.hostnameField), w * 0.9);
    field = withHeight(withTop(withCenterX(field, w * 0.5), frame(m_ui.logo).bottom() + h * 0.1), h * 0.08);
    setFrame(m_ui.hostnameField, field);
    ViewLayer *fieldLayer = layer(m_ui.hostnameField);
    fieldLayer->setBorderWidth(1);
    fieldLayer->setBorderColor(grey(0.61f));
    fieldLayer->setCornerRadius(5);
    fieldLayer->setShadowOpacity(0.2);
    fieldLayer->setShadowRadius(7);
    fieldLayer->setShadowOffset(QPointF(0, 0));
    fieldLayer->setShadowColor(grey(0.33f));

    // The error label sits 5 points under the field, in the gap above the Check button, which
    // starts 6% of the height lower.
    setFrame(m_ui.errorLabel,
        withTop(withCenterX(withWidth(frame(m_ui.errorLabel), w * 0.9), w * 0.5),
            frame(m_ui.hostnameField).bottom() + 5));
    setFrame(m_ui.checkButton,
        withTop(
            withCenterX(frame(m_ui.checkButton), w * 0.5), frame(m_ui.hostnameField).bottom() + h * 0.06));

    // Each counter is the field's width divided by 2.5, less 10: 351 / 2.5 - 10 = 130.4. The
    // monitoring counter ends 10 points left of the middle and the checked one starts 10 points
    // right of it, so on a 390-point window they start at 54.6 and at 205.
    const qreal counterWidth = frame(m_ui.hostnameField).width() / 2.5 - 10;
    QRectF monitoring = withWidth(frame(m_ui.monitoringNumber), counterWidth);
    monitoring = withTop(
        withLeft(monitoring, w * 0.5 - counterWidth - 10), frame(m_ui.checkButton).bottom() + h * 0.1);
    setFrame(m_ui.monitoringNumber, monitoring);
    styleCounter(m_ui.monitoringNumber);
    placeCaption(m_ui.monitoringLabel, m_ui.monitoringNumber, true);
    // The badges are placed after the monitoring counter's frame is final, since placeBadges pins
    // them to its top corners.
    styleBadge(m_ui.expiringSoonButton);
    styleBadge(m_ui.expiredButton);
    placeBadges();

    QRectF checked = withWidth(frame(m_ui.checkedNumber), counterWidth);
    // The checked counter shares the monitoring counter's top, so the two sit on one row.
    checked = withTop(withLeft(checked, w * 0.5 + 10), frame(m_ui.monitoringNumber).top());
    setFrame(m_ui.checkedNumber, checked);
    styleCounter(m_ui.checkedNumber);
    placeCaption(m_ui.checkedLabel, m_ui.checkedNumber, true);
    // This layout assumes both counters show; refreshCounters later centres a counter that shows
    // alone.
    fitToWindow();
}

void ViewController::fitToWindow()
{
    const double w = screenWidth;
    const double h = screenHeight;
    // The interface file lays these out for the tallest window: the covers span the window,
    // the bottom row keeps to the bottom edge but stays clear of the counters' captions.
    for (QWidget *cover : { m_ui.typingBackgroundView, m_ui.menuBackground })
        setFrame(cover, QRectF(0, 0, w, h));
    setFrame(m_ui.menuView, withHeight(frame(m_ui.menuView), h));
    // The buttons keep 128 points above the bottom edge unless that would overlap the captions: on
    // an 844-point window the row starts at 716 if the monitoring caption ends above 704.
    const qreal buttonsTop = std::max(frame(m_ui.monitoringLabel).bottom() + 12, h - 128);
    // The history button starts 155 points left of the middle and the monitoring button 5 points
    // right of it, at 40 and 200 on a 390-point window.
    setFrame(m_ui.historyButton, withTop(withLeft(frame(m_ui.historyButton), w * 0.5 - 155), buttonsTop));
    setFrame(m_ui.monitoringButton, withTop(withLeft(frame(m_ui.monitoringButton), w * 0.5 + 5), buttonsTop));
    // The version line goes 8 points under the button row or 44 points above the bottom, whichever
    // is lower, and spans the full width.
    const qreal versionTop = std::max(buttonsTop + frame(m_ui.historyButton).height() + 8, h - 44);
    setFrame(m_ui.versionLabel, QRectF(0, versionTop, w, frame(m_ui.versionLabel).height()));
}

void ViewController::resizeEvent(QResizeEvent *event)
{
    ScreenController::resizeEvent(event);
    // The window is the screen this one lays itself out on.
    screenWidth = width();
    screenHeight = height();
    // Before the view loads only the size is recorded. Afterwards applyLayout puts the counters
    // back side by side, so refreshCounters must follow it to centre a lone counter again.
    if (isViewLoaded()) {
        applyLayout();
        refreshCounters();
    }
}

void ViewController::placeBadges()
{
    // The expiring-soon badge is centred 7 points in from the monitoring counter's top-right
    // corner and 3 points down; the expired badge sits the same way at its top-left corner.
    const QRectF counter = frame(m_ui.monitoringNumber);
    setFrame(m_ui.expiringSoonButton,
        withCenter(frame(m_ui.expiringSoonButton), QPointF(counter.right() - 7, counter.top() + 3)));
    setFrame(m_ui.expiredButton,
        withCenter(frame(m_ui.expiredButton), QPointF(counter.left() + 7, counter.top() + 3)));
}

void ViewController::showVersion()
{
    // The version shows only when the bundle holds it as a string; otherwise the label keeps its
    // text from the interface file.
    const QVariant version = mainBundleInfoDictionary().value(shortVersionStringKey);
    if (version.typeId() == QMetaType::QString)
        m_ui.versionLabel->setText(versionPrefix + version.toString());
}

void ViewController::viewWillAppear(bool animated)
{
    ScreenController::viewWillAppear(animated);
    // Hosts no longer listed are purged before anything is counted, so the counts below leave them
    // out.
    m_hosts.purgeUnlistedHosts();
    // A new check asked for through checkNewRequested runs once; the flag is reset first so it
    // does not run again on the next appearance.
    if (checkNewRequested) {
        checkNewRequested = false;
        startNewCheck();
    }
    refreshCounters();
}

void ViewController::refreshCounters()
{
    // A count of zero hides both the counter and its caption instead of showing 0.
    const qsizetype checked = m_hosts.checkedHostCount();
    setAlpha(m_ui.checkedNumber, checked == 0 ? 0 : 1);
    setAlpha(m_ui.checkedLabel, checked == 0 ? 0 : 1);
    m_ui.checkedNumber->setText(QString::number(checked));

    const qsizetype monitored = m_hosts.monitoredHostCount();
    setAlpha(m_ui.monitoringNumber, monitored == 0 ? 0 : 1);
    setAlpha(m_ui.monitoringLabel, monitored == 0 ? 0 : 1);
    m_ui.monitoringNumber->setText(QString::number(monitored));

    // Counters are placed last, because where they go depends on which of them are shown.
    showBadge(m_ui.expiringSoonButton, m_hosts.countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon));
    showBadge(m_ui.expiredButton, m_hosts.countMonitoredHostsByExpiry(ExpiryFilter::expired));
    nameUnansweredHosts();
    placeCounters(checked, monitored);
}

// The red badge's tooltip also names the monitored hosts whose latest re-check gave no
// certificate: they are in trouble too, whatever their stored expiry says.
void ViewController::nameUnansweredHosts()
{
    // The interface file's tooltip is captured once and each later tooltip is built on it, so the
    // names do not pile up across refreshes.
    if (m_expiredToolTip.isNull())
        m_expiredToolTip = m_ui.expiredButton->toolTip();
    QStringList names;
    // Only unanswered hosts that are still monitored are named, sorted, e.g. the tooltip followed
    // by the line "No answer from a.com, b.org". With none, the plain tooltip comes back.
    for (const LatestCheck &check : m_hosts.latestChecks().unansweredHosts().value) {
        if (m_hosts.isHostMonitored(check.hostName))
            names << check.hostName;
    }
    names.sort();
    m_ui.expiredButton->setToolTip(names.isEmpty()
            ? m_expiredToolTip
            : m_expiredToolTip + u"\nNo answer from "_qs + names.join(u", "_qs));
}

void ViewController::showBadge(QPushButton *badge, qsizetype count)
{
    // A count of zero or less hides the badge, and its text never shows a negative number.
    setAlpha(badge, count < 1 ? 0 : badgeAlpha);
    badge->setText(QString::number(std::max<qsizetype>(count, 0)));
}

void ViewController::placeCounters(qsizetype checked, qsizetype monitored)
{
    const double w = screenWidth;
    // A counter that shows alone is centred. When both show, or neither does, the counters go back
    // to their places 10 points either side of the middle. Only horizontal positions change, so
    // the captions keep their tops.
    if (checked == 0 && monitored > 0) {
        setFrame(m_ui.monitoringNumber, withCenterX(frame(m_ui.monitoringNumber), w * 0.5));
        placeCaption(m_ui.monitoringLabel, m_ui.monitoringNumber, false);
        placeBadges();
    } else if (checked > 0 && monitored == 0) {
        setFrame(m_ui.checkedNumber, withCenterX(frame(m_ui.checkedNumber), w * 0.5));
        placeCaption(m_ui.checkedLabel, m_ui.checkedNumber, false);
    } else {
        setFrame(m_ui.monitoringNumber,
            withLeft(frame(m_ui.monitoringNumber), w * 0.5 - frame(m_ui.monitoringNumber).width() - 10));
        placeCaption(m_ui.monitoringLabel, m_ui.monitoringNumber, false);
        placeBadges();
        setFrame(m_ui.checkedNumber, withLeft(frame(m_ui.checkedNumber), w * 0.5 + 10));
        placeCaption(m_ui.checkedLabel, m_ui.checkedNumber, false);
    }
}

void ViewController::checkButton(QObject *sender)
{
    // The current task of the shared check state is suspended first, whether or not the field
    // turns out to be empty.
    m_checkState.suspendCurrentTask();
    // Only an empty field is refused here; text made of spaces goes on to CheckFlow.
    if (m_ui.hostnameField->text().isEmpty()) {
        m_ui.errorLabel->setText(enterValidHostMessage);
        setAlpha(m_ui.errorLabel, 1);
        return;
    }
    // The review rule counts the hosts checked before this check, and it runs before the field
    // loses focus and the check starts.
    applyStoreReviewRule();
    resignFirstResponder(m_ui.hostnameField);
    m_checkFlow->check(m_ui.hostnameField->text(), sender);
}

void ViewController::applyStoreReviewRule()
{
    // E.g. with 6 checked hosts, 6 % 3 == 0 and a review is requested; with 0 or 7 nothing
    // happens.
    const qsizetype checked = m_hosts.checkedHostCount();
    if (checked != 0 && checked % reviewEvery == 0)
        ReviewPrompt::requestReview(window());
}

void ViewController::hideLoadingBackground()
{
    // CheckFlow holds the loading overlay, so hiding it is left to CheckFlow.
    m_checkFlow->hideLoadingBackground();
}

// The service's reason goes on a line of its own under the message, cut to fit that line.
void ViewController::showNoCertificate(const QString &reason)
{
    // With no reason the label shows only the message; unlike showCheckFailure, this does not set
    // the label's alpha.
    if (reason.isEmpty()) {
        m_ui.errorLabel->setText(noCertificateMessage);
        return;
    }
    // simplified() folds the reason's whitespace and line breaks into single spaces, and
    // elidedText cuts it to the label's current width with an ellipsis.
    const QString reasonLine = m_ui.errorLabel->fontMetrics().elidedText(
        reason.simplified(), Qt::ElideRight, m_ui.errorLabel->width());
    m_ui.errorLabel->setText(noCertificateMessage + u'\n' + reasonLine);
}

void ViewController::showCheckFailure(const QString &message)
{
    m_ui.errorLabel->setText(message);
    setAlpha(m_ui.errorLabel, 1);
}

void ViewController::dismissKeyboard()
{
    endEditing(this, true);
}

void ViewController::textFieldDidBeginEditing(QLineEdit *field)
{
    // Editing always starts from an empty field and no error, while the backdrop fades in to 0.9.
    field->clear();
    m_ui.errorLabel->clear();
    animate(typingFadeDuration, 0, AnimationCurve::EaseIn,
        [this](ViewChanges &changes) { changes.setAlpha(m_ui.typingBackgroundView, typingBackgroundAlpha); });
}

// Every way editing ends fades the backdrop out, forced ends included: left up, it would
// keep the screen's controls from being clicked.
void ViewController::textFieldDidEndEditing(QLineEdit *)
{
    animate(typingFadeDuration, 0, AnimationCurve::EaseIn,
        [this](ViewChanges &changes) { changes.setAlpha(m_ui.typingBackgroundView, 0); });
}

void ViewController::menuButton(QObject *)
{
    showMenu();
}

void ViewController::showMenu()
{
    // Editing ends before the menu slides in.
    endEditing(this, true);
    animate(menuOpenDuration, 0, AnimationCurve::EaseIn, [this](ViewChanges &changes) {
        // The menu slides to the left edge, the position isMenuOpen tests for, while the backdrop
        // darkens to 0.7.
        changes.setFrame(m_ui.menuView, withLeft(frame(m_ui.menuView), 0));
        changes.setAlpha(m_ui.menuBackground, menuBackgroundOpenAlpha);
        changes.setAlpha(m_ui.menuView, 1);
    });
}

void ViewController::hideMenu()
{
    animate(menuCloseDuration, 0, AnimationCurve::EaseIn, [this](ViewChanges &changes) {
        // Moving the menu left by its own width puts it just off screen.
        changes.setFrame(m_ui.menuView, withLeft(frame(m_ui.menuView), -frame(m_ui.menuView).width()));
        changes.setAlpha(m_ui.menuBackground, 0);
        changes.setAlpha(m_ui.menuView, 0);
    });
}

void ViewController::menuLogo(QObject *)
{
    hideMenu();
}

bool ViewController::isMenuOpen() const
{
    // The menu counts as open only when its left edge is exactly 0, where showMenu puts it.
    return frame(m_ui.menuView).left() == 0;
}

void ViewController::checkNewButton(QObject *)
{
    // The menu closes, then the field is cleared and takes focus.
    hideMenu();
    startNewCheck();
}

void ViewController::startNewCheck()
{
    m_ui.hostnameField->setText(QString());
    becomeFirstResponder(m_ui.hostnameField);
}

void ViewController::goToInfoPage(QObject *sender)
{
    hideMenu();
    performSegue(goToInfoPageSegue, sender);
}

void ViewController::settingsButton(QObject *sender)
{
    hideMenu();
    performSegue(goToSettingsSegue, sender);
}

void ViewController::monitoringButton(QObject *sender)
{
    performSegue(goToMonitoringHostsSegue, sender);
}

void ViewController::historyButton(QObject *sender)
{
    performSegue(goToCheckedHostsSegue, sender);
}

// Both badges lead to the list of monitored hosts, the same place as the monitoring button and
// counter.
void ViewController::expiringSoonButton(QObject *sender)
{
    performSegue(goToMonitoringHostsSegue, sender);
}

void ViewController::showCheckedHostsWithSender(QObject *sender)
{
    performSegue(goToCheckedHostsSegue, sender);
}

void ViewController::showMonitoringHostsWithSender(QObject *sender)
{
    performSegue(goToMonitoringHostsSegue, sender);
}

void ViewController::actionButton(QAction *)
{
    // StrictMode rejects loosely formed text; an invalid or relative address means nothing is
    // shared.
    const QUrl url(m_appURL, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    presentShareSheet(shareText, url, this);
}

void ViewController::prepareForSegue(
    ScreenController *destination, const QString &identifier, QObject *sender)
{
    // Only info-page segues carry data: the clicked entry's text becomes the page title, and only
    // when it is one of infoPageTitles.
    if (identifier != goToInfoPageSegue)
        return;
    const auto *entry = qobject_cast<const QAbstractButton *>(sender);
    if (entry && infoPageTitles.contains(entry->text()))
        destination->setProperty(pageTitleProperty, entry->text());
}
