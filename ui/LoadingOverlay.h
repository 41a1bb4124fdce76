#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QPointer>

#include <memory>

class ActivityIndicator;
class QLabel;
class QWidget;

inline constexpr QLatin1StringView checkingSslTitle { "Checking SSL..." };

// The loading overlay a check shows: a dimmed backdrop over the whole screen that swallows
// every touch, and in its middle the "Checking SSL..." box with a running spinner. A tap on
// the backdrop only reports itself (backdropTapped); the screen decides what a tap means,
// normally cancelling its check and dismissing the overlay.
class LoadingOverlay : public QObject
{
    Q_OBJECT

public:
    // The overlay covers `screen`, which must outlive it.
    explicit LoadingOverlay(QWidget &screen, QObject *parent = nullptr);
    ~LoadingOverlay() override;

    bool isShown() const;
    // A new box each time; the backdrop is the same label throughout.
    void show();
    // Stops the spinner and takes the backdrop and the box off the screen.
    void dismiss();

    QLabel *backgroundLabel() const;
    // Null until the first show().
    ActivityIndicator *activityIndicatorView() const { return m_activityIndicatorView.get(); }

Q_SIGNALS:
    void backdropTapped();

private:
    QWidget &m_screen;
    QPointer<QLabel> m_backgroundLabel;
    std::unique_ptr<ActivityIndicator> m_activityIndicatorView;
};
