/*
 * Declares the home screen, which owns its generated interface and a CheckFlow and works on a
 * SavedHostManager and a SavedHostRecheck passed in by reference. Its public handlers match the
 * interface's actions and are reached through wireActions and gesture recognizers. The protected
 * overrides follow the screen through loading, appearing, resizing and segues.
 */
#pragma once

#include <platform/NavigationController.h>
#include <platform/Responder.h>
#include <platform/ScreenController.h>
#include <ui/CheckFlow.h>
#include <ui/ScreenInputs.h>
#include "ui_ViewController.h"

#include <QLatin1StringView>
#include <QPointer>

class SavedHostManager;
class SavedHostRecheck;
class QAction;
class QLineEdit;

// Texts for the error label, the version line and the share sheet.
inline constexpr QLatin1StringView enterValidHostMessage { "Please enter some valid host." };
inline constexpr QLatin1StringView noCertificateMessage { "No certificate found for this host." };
inline constexpr QLatin1StringView versionPrefix { "Version " };
inline constexpr QLatin1StringView shareText {
    "Use Kestrave to monitor SSL certificates and receive reminders before they expire."
};
// The address shared when setAppURL has set no other.
inline const QString defaultAppUrl = QStringLiteral("https://kestrave.app/");
// Titles of the information pages; a menu entry's text must match one of these to be passed on as
// the page's title.
inline const QStringList infoPageTitles { QStringLiteral("About"), QStringLiteral("Help and Support"),
    QStringLiteral("Terms and Privacy") };

// The home screen: the host field and its check, the dashboard of counters with their
// badges, the side menu, sharing and the store review rule.
class ViewController : public ScreenController, public TextFieldDelegate
{
    Q_OBJECT

public:
    ViewController(
        CheckRequests checks, SavedHostManager &hosts, SavedHostRecheck &recheck, QWidget *parent = nullptr);
    ~ViewController() override;

    QString appURL() const { return m_appURL; }
    void setAppURL(const QString &url) { m_appURL = url; }
    const LoadingOverlay &loadingOverlay() const { return m_checkFlow->overlay(); }
    CheckFlow &checkFlow() const { return *m_checkFlow; }
    // The views of the interface file. Outlets and actions share names, so the outlets live
    // here rather than in the screen itself.
    const Ui::ViewController &ui() const { return m_ui; }

    void checkButton(QObject *sender);
    void hideLoadingBackground();
    void dismissKeyboard();

    void menuButton(QObject *sender);
    void showMenu();
    void hideMenu();
    void menuLogo(QObject *sender);
    bool isMenuOpen() const;
    void checkNewButton(QObject *sender);
    void goToInfoPage(QObject *sender);
    void settingsButton(QObject *sender);

    void monitoringButton(QObject *sender);
    void historyButton(QObject *sender);
    void expiringSoonButton(QObject *sender);
    void showCheckedHostsWithSender(QObject *sender);
    void showMonitoringHostsWithSender(QObject *sender);
    void actionButton(QAction *sender);

    void textFieldDidBeginEditing(QLineEdit *field) override;
    void textFieldDidEndEditing(QLineEdit *field) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(ScreenController *destination, const QString &identifier, QObject *sender) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void wireActions();
    void applyLayout();
    void fitToWindow();
    void addRecognizers();
    void showVersion();
    void refreshCounters();
    void placeCounters(qsizetype checked, qsizetype monitored);
    void placeBadges();
    void showBadge(QPushButton *badge, qsizetype count);
    void nameUnansweredHosts();
    void applyStoreReviewRule();
    void showNoCertificate(const QString &reason);
    void showCheckFailure(const QString &message);
    void startNewCheck();

    Ui::ViewController m_ui;
    // These refer to objects held elsewhere, which must outlive this screen.
    CheckState &m_checkState;
    SavedHostManager &m_hosts;
    // The red badge's own tooltip, from the interface file.
    QString m_expiredToolTip;
    SavedHostRecheck &m_recheck;
    // Starts as defaultAppUrl; actionButton shares nothing unless the value parses as an absolute
    // URL.
    QString m_appURL = defaultAppUrl;
    // Created in the constructor from the CheckRequests; loadingOverlay and checkFlow dereference
    // it without a check.
    CheckFlow *m_checkFlow;
};
