#pragma once

// ScreenController hands out its navigation controller through a guarded pointer, which
// needs the complete class.
#include <platform/NavigationController.h>
#include <platform/ScreenController.h>
#include "ui_SettingsViewController.h"

#include <QLatin1StringView>

#include <optional>

class AppServices;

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
    explicit SettingsViewController(AppServices &services, QWidget *parent = nullptr);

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

    AppServices &m_services;
    Ui::SettingsViewController m_ui;
    QString m_settingsFile;
};
