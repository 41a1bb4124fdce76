#pragma once

#include "CheckAnswer.h"

#include "NavigationController.h"
#include "ScreenController.h"
#include "ui_ResultViewController.h"

#include <QLatin1StringView>
#include <QStringList>

class AppServices;

inline constexpr QLatin1StringView startMonitoringTitle { "Start Monitoring" };
inline constexpr QLatin1StringView stopMonitoringTitle { "Stop Monitoring" };
inline const QString monitoredIconName = QStringLiteral("ico_eye_close.png");
inline const QString notMonitoredIconName = QStringLiteral("ico_eye_open.png");

// The result of one check: the answer that was current when the screen loaded, its verdict,
// and the ways on: start or stop monitoring the host, check another host, done. Showing a
// complete answer records the check in the history.
class ResultViewController : public ScreenController
{
    Q_OBJECT

public:
    explicit ResultViewController(AppServices &services, QWidget *parent = nullptr);

    QStringList resultArray() const { return m_resultArray; }
    // Outlets and actions share names, so the outlets live here.
    const Ui::ResultViewController &ui() const { return m_ui; }

    void monitoringButtom(QObject *sender);
    void checkNewButton(QObject *sender);
    void doneButton(QObject *sender);

protected:
    void viewDidLoad() override;

private:
    void showValues();
    void showVerdict();
    void refreshMonitoringButton();
    void styleValueLabels();

    Ui::ResultViewController m_ui;
    AppServices &m_services;
    QStringList m_resultArray;
};
