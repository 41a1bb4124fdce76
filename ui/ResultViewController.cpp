/*
 * Shows the answer of one check. viewDidLoad splits the answer string given through setAnswer into
 * fields and fills the value labels from the first three. When resultFromFields can build a full
 * result, it also shows the expiry line and the verdict, records the check at the clock's time and
 * sets the monitoring button. An answer that gives no result is marked incomplete and its
 * monitoring button is disabled. Optional certificate details are written into a text document
 * under a toggle, and fitDetails sizes that view from the room the layout leaves, on each toggle
 * and each resize.
 */
#include <ui/ResultViewController.h>

#include <core/CheckAnswer.h>
#include <core/CheckVerdict.h>
#include <core/VisibleText.h>
#include <monitor/MonitoringToggle.h>
#include <monitor/ResultRecording.h>
#include <platform/NavigationController.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <store/SavedHostManager.h>
#include <ui/Images.h>
#include <ui/ScreenGlobals.h>
#include <ui/Theme.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace {

// With fewer fields than this, the host, issuer and issued-on labels keep the form's text.
constexpr qsizetype fieldsForValues = 3;
constexpr qreal valueCornerRadius = 8.0;
// Height in pixels that the details view keeps even when the window has no room to spare.
constexpr int minimumDetailsHeight = 88;
constexpr qreal detailsTextInset = 10;

// Layout controls in a certificate's text are shown, not applied.
QString orNotAvailable(const QString &field)
{
    // An empty field shows the not-available text, so a blank value never shows as an empty box.
    return field.isEmpty() ? QString(notAvailableText) : withLayoutControlsShown(field);
}

} // namespace

ResultViewController::ResultViewController(SavedHosts hosts, Clock clock, QWidget *parent)
    : ScreenController(parent)
    , m_hosts(hosts)
    , m_clock(std::move(clock))
{
    m_ui.setupUi(this);
    setTitle(QStringLiteral("Result"));
    connect(m_ui.monitoringButton, &QPushButton::clicked, this,
        [this] { monitoringButtom(m_ui.monitoringButton); });
    connect(
        m_ui.checkNewButton, &QPushButton::clicked, this, [this] { checkNewButton(m_ui.checkNewButton); });
    connect(m_ui.doneButton, &QPushButton::clicked, this, [this] { doneButton(m_ui.doneButton); });
    connect(m_ui.detailsButton, &QPushButton::toggled, this, &ResultViewController::setDetailsShown);
}

void ResultViewController::viewDidLoad()
{
    // The answer is split only here, so setAnswer must have been called before the screen loads.
    m_resultArray = splitAnswer(m_answer);
    if (m_resultArray.size() >= fieldsForValues)
        showValues();
    // resultFromFields is asked a second time here: an answer with enough fields for the values
    // but not for a result shows its values and is still marked incomplete.
    if (!resultFromFields(m_resultArray))
        showIncomplete();
    // Styling runs in every case, so the value labels keep their surface even when nothing was
    // filled in.
    styleValueLabels();
}

void ResultViewController::showValues()
{
    m_ui.infoHost->setText(orNotAvailable(m_resultArray.at(0)));
    m_ui.infoIssuer->setText(orNotAvailable(m_resultArray.at(1)));
    m_ui.infoIssuedOn->setText(orNotAvailable(m_resultArray.at(2)));
    const std::optional<CheckResult> result = resultFromFields(m_resultArray);
    // The expiry line, the verdict and the record need every field.
    if (!result)
        return;
    m_ui.infoExpiresOn->setText(expiryLine(result->expiresOnText, result->daysLeftText));
    showVerdict();
    // Recording happens on each load of a complete answer and is stamped with the clock's current
    // time.
    recordCheck(m_hosts.manager, *result, m_clock());
    refreshMonitoringButton();
    if (const std::optional<CertificateDetails> details = detailsFromFields(m_resultArray))
        showDetails(*details);
}

void ResultViewController::showDetails(const CertificateDetails &details)
{
    // Typed in as plain text, never as markup: the values come from the host's certificate.
    QTextCharFormat captionFormat;
    captionFormat.setFont(Theme::font(Theme::TextStyle::Caption));
    captionFormat.setForeground(Theme::secondaryTextColor());
    QTextCharFormat valueFormat;
    valueFormat.setFont(Theme::font(Theme::TextStyle::Callout));
    valueFormat.setForeground(Theme::primaryTextColor());
    QTextBlockFormat gapAbove;
    gapAbove.setTopMargin(Theme::spacingSmall);

    QTextDocument *document = m_ui.detailsView->document();
    // Clearing first means a second call replaces the rows instead of adding to them.
    document->clear();
    // Fingerprints and serial numbers have no blanks: they break anywhere rather than run off.
    QTextOption wrapping = document->defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(wrapping);
    QTextCursor cursor(document);
    bool first = true;
    for (const auto &[caption, value] : detailRows(details)) {
        // std::exchange returns the old flag and clears it, so every row but the first opens a new
        // block with a gap above; the first row uses the document's opening block.
        if (!std::exchange(first, false))
            cursor.insertBlock(gapAbove);
        cursor.insertText(caption, captionFormat);
        // A value that holds several entries joined by detailListSeparator gets one block for each
        // entry under its caption, e.g. two names give two lines.
        for (const QString &line : value.split(detailListSeparator)) {
            cursor.insertBlock(QTextBlockFormat());
            cursor.insertText(withLayoutControlsShown(line), valueFormat);
        }
    }
    // Moving to the start keeps the first caption in view rather than the last line inserted.
    m_ui.detailsView->moveCursor(QTextCursor::Start);
    styleDetails();
    // The details start collapsed, and the toggle is made visible only here, so an answer without
    // details never shows it.
    setDetailsShown(false);
    m_ui.detailsButton->setVisible(true);
}

void ResultViewController::styleDetails()
{
    // On the same surface as the values; a text view paints its base colour, not its window's.
    QPalette palette = m_ui.detailsView->palette();
    palette.setColor(QPalette::Base, Theme::surfaceColor());
    m_ui.detailsView->setPalette(palette);
    m_ui.detailsView->document()->setDocumentMargin(detailsTextInset);
    layer(m_ui.detailsView)->setCornerRadius(valueCornerRadius);
}

void ResultViewController::setDetailsShown(bool shown)
{
    // When the toggled signal calls this, the button is already in that state, so setChecked emits
    // nothing and there is no loop; a call from code brings the button into step.
    m_ui.detailsButton->setChecked(shown);
    m_ui.detailsButton->setText(shown ? detailsShownTitle : detailsHiddenTitle);
    m_ui.detailsView->setVisible(shown);
    fitDetails();
}

void ResultViewController::fitDetails()
{
    // Each pass starts again with the icon shown and the base height, so a window that grows back
    // gets its icon again and the extra room is recomputed rather than added on top.
    m_ui.statusIcon->setVisible(true);
    m_ui.detailsView->setMinimumHeight(minimumDetailsHeight);
    if (m_ui.detailsView->isHidden())
        return;
    // The details take most of the room the column leaves, so that the spacing between its
    // groups stays; a window too short for them gives up the status image instead.
    const int spare = height() - layout()->totalMinimumHeightForWidth(width());
    if (spare < 0)
        m_ui.statusIcon->setVisible(false);
    else
        m_ui.detailsView->setMinimumHeight(minimumDetailsHeight + spare * 3 / 4);
}

void ResultViewController::resizeEvent(QResizeEvent *event)
{
    // The base handler runs before the details are fitted to the new size.
    ScreenController::resizeEvent(event);
    fitDetails();
}

void ResultViewController::showVerdict()
{
    const std::optional<VerdictPresentation> presentation = presentAnswer(m_resultArray);
    // Without a presentation, the status texts and the icon keep the form's state.
    if (!presentation)
        return;
    m_ui.infoStatus->setText(presentation->title);
    setTextColor(m_ui.infoStatus, Theme::toColor(presentation->titleColor));
    m_ui.labelStatus->setText(presentation->message);
    // Only a presentation that carries an expiry caption replaces the label; otherwise the form's
    // caption stays.
    if (presentation->expiryCaption)
        m_ui.labelExpiresOn->setText(*presentation->expiryCaption);
    m_ui.statusIcon->setImage(imageNamed(presentation->iconName));
}

void ResultViewController::showIncomplete()
{
    m_ui.infoStatus->setText(incompleteAnswerTitle);
    m_ui.labelStatus->setText(incompleteAnswerMessage);
    m_ui.statusIcon->setImage(QIcon());
    // Disabled and greyed, since starting monitoring needs a full result.
    m_ui.monitoringButton->setEnabled(false);
    setTextColor(m_ui.monitoringButton, Theme::secondaryTextColor());
}

void ResultViewController::styleValueLabels()
{
    for (EdgeInsetLabel *value : { m_ui.infoHost, m_ui.infoIssuer, m_ui.infoIssuedOn, m_ui.infoExpiresOn }) {
        setBackgroundColor(value, Theme::surfaceColor());
        layer(value)->setCornerRadius(valueCornerRadius);
    }
}

void ResultViewController::refreshMonitoringButton()
{
    // The title, the colour and the eye icon all follow whether the answer's host is monitored at
    // this moment.
    const bool monitored = m_hosts.manager.isHostMonitored(m_resultArray.value(0));
    m_ui.monitoringButton->setText(monitored ? stopMonitoringTitle : startMonitoringTitle);
    setTextColor(m_ui.monitoringButton, monitored ? Theme::stopMonitoringColor() : Theme::safeColor());
    m_ui.monitoringIcon->setImage(imageNamed(monitored ? monitoredIconName : notMonitoredIconName));
}

void ResultViewController::monitoringButtom(QObject *)
{
    // Starting needs the issuer and both dates: a partial answer leaves the button inert.
    const std::optional<CheckResult> result = resultFromFields(m_resultArray);
    if (!result)
        return;
    // The toggle receives every saved record with the host's name together with the new result;
    // the button is then refreshed from the manager's state rather than simply flipped.
    MonitoringToggle(m_hosts.manager, m_hosts.reminders)
        .toggleMonitoring(m_hosts.manager.fetchHostsNamed(result->hostName), *result);
    refreshMonitoringButton();
}

void ResultViewController::checkNewButton(QObject *)
{
    // This global flag tells the home screen to start a new check when it next appears.
    checkNewRequested = true;
    // Back to the home screen, also when a list below opened this result.
    if (navigationController())
        navigationController()->popToRootViewController(true);
}

void ResultViewController::doneButton(QObject *)
{
    // Pushed, not presented: dismissing means going back to the screen below.
    if (presentingViewController())
        dismissViewController(true);
    else if (navigationController())
        navigationController()->popViewController(true);
}
