#include <ui/ResultViewController.h>

#include <core/CheckAnswer.h>
#include <core/CheckVerdict.h>
#include <monitor/MonitoringToggle.h>
#include <monitor/ResultRecording.h>
#include <platform/NavigationController.h>
#include <platform/View.h>
#include <platform/ViewLayer.h>
#include <store/SavedHostManager.h>
#include <ui/Images.h>
#include <ui/ScreenGlobals.h>
#include <ui/Theme.h>

namespace {

constexpr qsizetype fieldsForValues = 3;
constexpr qreal valueCornerRadius = 8.0;

QString orNotAvailable(const QString &field)
{
    return field.isEmpty() ? QString(notAvailableText) : field;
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
}

void ResultViewController::viewDidLoad()
{
    m_resultArray = splitAnswer(m_answer);
    if (m_resultArray.size() >= fieldsForValues)
        showValues();
    if (!resultFromFields(m_resultArray))
        showIncomplete();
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
    recordCheck(m_hosts.manager, *result, m_clock());
    refreshMonitoringButton();
}

void ResultViewController::showVerdict()
{
    const std::optional<CheckVerdict> verdict = classifyAnswer(m_resultArray);
    if (!verdict)
        return;
    const std::optional<VerdictPresentation> presentation = presentVerdict(*verdict);
    if (!presentation)
        return;
    m_ui.infoStatus->setText(presentation->title);
    setTextColor(m_ui.infoStatus, Theme::toColor(presentation->titleColor));
    m_ui.labelStatus->setText(presentation->message);
    if (presentation->expiryCaption)
        m_ui.labelExpiresOn->setText(*presentation->expiryCaption);
    m_ui.statusIcon->setImage(imageNamed(presentation->iconName));
}

void ResultViewController::showIncomplete()
{
    m_ui.infoStatus->setText(incompleteAnswerTitle);
    m_ui.labelStatus->setText(incompleteAnswerMessage);
    m_ui.statusIcon->setImage(QIcon());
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
    MonitoringToggle(m_hosts.manager, m_hosts.reminders)
        .toggleMonitoring(m_hosts.manager.fetchHostsNamed(result->hostName), *result);
    refreshMonitoringButton();
}

void ResultViewController::checkNewButton(QObject *)
{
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
