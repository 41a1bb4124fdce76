#pragma once

// ScreenController hands out its navigation controller through a guarded pointer, which
// needs the complete class.
#include <platform/NavigationController.h>
#include <platform/ScreenController.h>
#include "ui_SettingsViewController.h"

#include <QLatin1StringView>

#include <functional>
#include <optional>

class UrlSession;

inline constexpr QLatin1StringView testingServiceMessage { "Asking the service..." };
inline constexpr QLatin1StringView serviceSavedMessage { "Saved. Checks now go to this service." };
inline constexpr QLatin1StringView settingsFileNote { "Settings file: %1" };
inline constexpr QLatin1StringView typedServiceUrlOrigin { "Check service" };

// The Settings screen: shows the check service the app asks, lets the user type another,
// test whether a service answers there and save it. Saving points the running app at it and
// writes it to the settings file, so that later starts use it too.
class SettingsViewController : public ScreenController
{
    Q_OBJECT

public:
    // `useCheckService` points the running app at a saved service; `checkServiceBaseUrl` is
    // the one it asks now.
    SettingsViewController(UrlSession &session, const QString &checkServiceBaseUrl,
        std::function<void(const QString &)> useCheckService, QWidget *parent = nullptr);

    // The views of the interface file.
    const Ui::SettingsViewController &ui() const { return m_ui; }

    void testButton(QObject *sender);
    void saveButton(QObject *sender);
    void backButton(QObject *sender);

protected:
    void viewDidLoad() override;

private:
    // The typed URL as requests are built from it; or none, with the reason shown.
    std::optional<QString> typedServiceUrl();
    void showStatus(const QString &text, const QColor &color);

    UrlSession &m_session;
    const QString &m_checkServiceBaseUrl;
    std::function<void(const QString &)> m_useCheckService;
    Ui::SettingsViewController m_ui;
    QString m_settingsFile;
};
