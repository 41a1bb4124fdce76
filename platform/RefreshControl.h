#pragma once

#include <QVariantAnimation>
#include <QWidget>

class ActivityIndicatorView;

// The pull-to-refresh control of a TableView: pulling the list down past the control's
// height and letting go, or F5, asks for a refresh (valueChanged). The control shows a
// spinner until its owner calls endRefreshing(), which may be at once.
class RefreshControl : public QWidget
{
    Q_OBJECT

public:
    // Height of the spinner's band, and how far the list must be pulled to trigger.
    static constexpr int indicatorHeight = 60;

    explicit RefreshControl(QWidget *parent = nullptr);

    bool isRefreshing() const { return m_refreshing; }
    // Shows the spinner without asking for a refresh.
    void beginRefreshing();
    void endRefreshing();

    // The table's side: the user pulls the list `distance` points past its top, lets go,
    // or presses F5.
    void pull(int distance);
    void release();
    void requestRefresh();

    // How much of the table's top the control takes now.
    int revealedHeight() const { return m_revealedHeight; }

Q_SIGNALS:
    void valueChanged();
    void revealedHeightChanged(int height);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setRevealedHeight(int height);
    void settle();

    bool m_refreshing = false;
    bool m_pulling = false;
    int m_revealedHeight = 0;
    ActivityIndicatorView *m_spinner;
    QVariantAnimation m_settle;
};
