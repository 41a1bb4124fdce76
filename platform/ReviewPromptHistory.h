#pragma once

#include <QDateTime>
#include <QList>
#include <QSettings>
#include <QString>

#include <functional>

// What the review prompt remembers across restarts, in a small file in the user's config
// folder, and the rule it applies: at most three prompts in any 365 days, and none for a
// version the user has rated.
class ReviewPromptHistory
{
public:
    static constexpr int promptsPerPeriod = 3;
    static constexpr qint64 periodSeconds = 365LL * 24 * 60 * 60;

    ReviewPromptHistory(const QString &filePath, std::function<QDateTime()> now, const QString &version);

    // "<config>/kestrave/review-prompt.ini"
    static QString defaultFilePath();

    bool mayPrompt() const;
    void recordPrompt();
    // `stars` from 1 to 5.
    void recordRating(int stars);

private:
    QList<QDateTime> promptsInPeriod() const;
    void save();

    mutable QSettings m_settings;
    std::function<QDateTime()> m_now;
    QString m_version;
};
