#pragma once

#include <core/Clock.h>
#include <ui/HostListModel.h>

#include <QLatin1StringView>

inline constexpr QLatin1StringView issuedPrefix { "Issued:  " };
inline constexpr QLatin1StringView expiresPrefix { "Expires: " };
inline constexpr QLatin1StringView noAnswerSincePrefix { "No answer since " };

// The monitoring list: monitored hosts, the soonest expiry first, with their issuer, dates,
// time since the last check and days-left badge, whose status is counted from `clock`, and
// for a host whose latest re-check gave no certificate, since when and why.
class MonitoredHostsModel : public HostListModel
{
    Q_OBJECT

public:
    MonitoredHostsModel(
        SavedHostManager &hosts, ExpiryReminders &reminders, Clock clock, QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;

protected:
    qsizetype hostCount() const override;
    CheckedHost hostAt(int row) const override;
    void removeHost(int row) override;
    QVariant hostData(const CheckedHost &host, int role) const override;

private:
    QVariant badgeData(const CheckedHost &host, int role) const;
    QVariant noAnswerData(const CheckedHost &host, int role) const;

    Clock m_clock;
};
