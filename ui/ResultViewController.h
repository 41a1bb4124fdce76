#pragma once

#include <core/CertificateDetails.h>
#include <core/CheckAnswer.h>
#include <core/Clock.h>

#include <platform/NavigationController.h>
#include <platform/ScreenController.h>
#include <ui/ScreenInputs.h>
#include "ui_ResultViewController.h"

#include <QLatin1StringView>
#include <QStringList>

inline constexpr QLatin1StringView startMonitoringTitle { "Start Monitoring" };
inline constexpr QLatin1StringView stopMonitoringTitle { "Stop Monitoring" };
inline const QString monitoredIconName = QStringLiteral("ico_eye_close.png");
inline const QString notMonitoredIconName = QStringLiteral("ico_eye_open.png");
inline constexpr QLatin1StringView incompleteAnswerTitle { "Incomplete Answer" };
inline constexpr QLatin1StringView incompleteAnswerMessage { "The service did not say whether it is valid." };
inline const QString detailsShownTitle = QStringLiteral("\u25BE Details");
inline const QString detailsHiddenTitle = QStringLiteral("\u25B8 Details");

// The result of one check: the answer handed over by the check that opened the screen, its
// verdict, and the ways on: start or stop monitoring the host, check another host, done.
// Showing a complete answer records the check in the history. An answer of fewer than eight
// fields says nothing about validity: the screen says so, and monitoring cannot start.
// The certificate's details, when the answer carries them, wait under a toggle below the
// values; an answer without them shows no toggle.
class ResultViewController : public ScreenController
{
    Q_OBJECT
    // Set by the check that opens the screen, before the screen loads.
    Q_PROPERTY(QString answer READ answer WRITE setAnswer)

public:
    ResultViewController(SavedHosts hosts, Clock clock, QWidget *parent = nullptr);

    QString answer() const { return m_answer; }
    void setAnswer(const QString &answer) { m_answer = answer; }
    QStringList resultArray() const { return m_resultArray; }
    // Outlets and actions share names, so the outlets live here.
    const Ui::ResultViewController &ui() const { return m_ui; }

    void monitoringButtom(QObject *sender);
    void checkNewButton(QObject *sender);
    void doneButton(QObject *sender);

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showValues();
    void showVerdict();
    void showIncomplete();
    void showDetails(const CertificateDetails &details);
    void setDetailsShown(bool shown);
    void styleDetails();
    void fitDetails();
    void refreshMonitoringButton();
    void styleValueLabels();

    Ui::ResultViewController m_ui;
    SavedHosts m_hosts;
    Clock m_clock;
    QString m_answer;
    QStringList m_resultArray;
};
