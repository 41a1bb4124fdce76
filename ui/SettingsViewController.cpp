/*
 * Runs the Settings screen. The field starts with the service the app asks now, and both Test and
 * Save first validate the typed text through typedServiceUrl, which shows the problem and stops on
 * failure. Test probes the service without blocking, and the Test button stays disabled until the
 * outcome comes back. Save writes the settings file first, then points the running app at the URL
 * and puts the encoded form back into the field. All feedback goes to one status label, coloured
 * by the outcome, and any edit clears it.
 */
#include <ui/SettingsViewController.h>

#include <core/ServiceSettings.h>
#include <monitor/ServiceProbe.h>
#include <platform/View.h>
#include <ui/Theme.h>
#include <ui/closeScreen.h>

SettingsViewController::SettingsViewController(UrlSession &session, const QString &checkServiceBaseUrl,
    std::function<void(const QString &)> useCheckService, QWidget *parent)
    : ScreenController(parent)
    , m_session(session)
    , m_checkServiceBaseUrl(checkServiceBaseUrl)
    , m_useCheckService(std::move(useCheckService))
    , m_settingsFile(settingsFilePath())
{
    m_ui.setupUi(this);
    setTitle(m_ui.titleLabel->text());
    connect(m_ui.backButton, &QToolButton::clicked, this, [this] { backButton(m_ui.backButton); });
    connect(m_ui.testButton, &QPushButton::clicked, this, [this] { testButton(m_ui.testButton); });
    connect(m_ui.saveButton, &QPushButton::clicked, this, [this] { saveButton(m_ui.saveButton); });
    // Enter in the field saves, as the filled button says.
    connect(m_ui.serviceUrlField, &QLineEdit::returnPressed, m_ui.saveButton, &QPushButton::click);
    // Any edit clears the last status, so an old test result never stands beside a changed URL.
    connect(m_ui.serviceUrlField, &QLineEdit::textEdited, m_ui.statusLabel, &QLabel::clear);
}

void SettingsViewController::viewDidLoad()
{
    m_ui.serviceUrlField->setText(m_checkServiceBaseUrl);
    m_ui.settingsFileLabel->setText(QString(settingsFileNote).arg(m_settingsFile));
}

std::optional<QString> SettingsViewController::typedServiceUrl()
{
    // Whitespace around the typed text is trimmed before it is checked.
    const auto url = checkedServiceUrl({ m_ui.serviceUrlField->text().trimmed(), typedServiceUrlOrigin });
    if (const auto *problem = std::get_if<QString>(&url)) {
        showStatus(*problem, Theme::expiredColor());
        return std::nullopt;
    }
    // The accepted URL is returned fully encoded, which is the form requests are built from, so
    // after saving the field may read differently from what was typed.
    return std::get<QUrl>(url).toString(QUrl::FullyEncoded);
}

void SettingsViewController::testButton(QObject *)
{
    const std::optional<QString> url = typedServiceUrl();
    if (!url)
        return;
    showStatus(testingServiceMessage, Theme::primaryTextColor());
    // The button stays disabled until the probe reports, so a second test cannot start while one
    // is running.
    m_ui.testButton->setEnabled(false);
    probeCheckService(m_session, *url, this, [this](const ServiceProbeOutcome &outcome) {
        m_ui.testButton->setEnabled(true);
        showStatus(outcome.message, outcome.answers ? Theme::safeColor() : Theme::expiredColor());
    });
}

void SettingsViewController::saveButton(QObject *)
{
    const std::optional<QString> url = typedServiceUrl();
    if (!url)
        return;
    // A failed write shows its problem and stops here, so the running app is never pointed at a
    // URL that was not stored.
    if (const auto problem = saveCheckServiceUrl(m_settingsFile, *url)) {
        showStatus(*problem, Theme::expiredColor());
        return;
    }
    // The app switches only after the write to the file has succeeded.
    m_useCheckService(*url);
    m_ui.serviceUrlField->setText(*url);
    showStatus(serviceSavedMessage, Theme::safeColor());
}

void SettingsViewController::backButton(QObject *)
{
    closeScreen(*this);
}

void SettingsViewController::showStatus(const QString &text, const QColor &color)
{
    setTextColor(m_ui.statusLabel, color);
    m_ui.statusLabel->setText(text);
}
