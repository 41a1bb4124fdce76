/*
 * Keeps the review prompt's history in an INI file: the times prompts were shown, and the version
 * that was rated along with its stars. A prompt may show unless the current version is the rated
 * one or the prompts within the last periodSeconds have already reached promptsPerPeriod. The
 * clock is passed in, so the period is measured against whatever now returns. Each write drops
 * prompts that are out of the period and syncs the file at once.
 */
#include <platform/ReviewPromptHistory.h>

#include <platform/PlatformLogging.h>

#include <QDir>
#include <QStandardPaths>

namespace {

const QString promptsKey = QStringLiteral("prompts");
const QString ratedVersionKey = QStringLiteral("ratedVersion");
const QString ratingKey = QStringLiteral("rating");

} // namespace

ReviewPromptHistory::ReviewPromptHistory(
    const QString &filePath, std::function<QDateTime()> now, const QString &version)
    : m_settings(filePath, QSettings::IniFormat)
    , m_now(std::move(now))
    , m_version(version)
{
}

QString ReviewPromptHistory::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kestrave/review-prompt.ini"));
}

QList<QDateTime> ReviewPromptHistory::promptsInPeriod() const
{
    const QDateTime now = m_now();
    // Only prompts strictly later than periodStart are counted, so one exactly periodSeconds old
    // no longer counts.
    const QDateTime periodStart = now.addSecs(-periodSeconds);
    QList<QDateTime> prompts;
    // Unreadable entries are dropped; entries from the future (a clock set back) still count.
    for (const QString &text : m_settings.value(promptsKey).toStringList()) {
        const QDateTime prompted = QDateTime::fromString(text, Qt::ISODate);
        if (prompted.isValid() && prompted > periodStart)
            prompts.append(prompted);
    }
    return prompts;
}

bool ReviewPromptHistory::mayPrompt() const
{
    // Rating this version stops its prompts for good; a different version string starts them
    // again.
    if (m_settings.value(ratedVersionKey).toString() == m_version)
        return false;
    return promptsInPeriod().size() < promptsPerPeriod;
}

void ReviewPromptHistory::recordPrompt()
{
    // Rebuilds the list from the prompts still in the period plus now, so older entries are
    // dropped on every write.
    QStringList prompts;
    for (const QDateTime &prompted : promptsInPeriod())
        prompts.append(prompted.toUTC().toString(Qt::ISODate));
    // Written as UTC ISO text, the form promptsInPeriod() parses back.
    prompts.append(m_now().toUTC().toString(Qt::ISODate));
    m_settings.setValue(promptsKey, prompts);
    save();
}

void ReviewPromptHistory::recordRating(int stars)
{
    m_settings.setValue(ratedVersionKey, m_version);
    m_settings.setValue(ratingKey, stars);
    save();
}

void ReviewPromptHistory::save()
{
    // sync() writes the changes now and sets the status checked below.
    m_settings.sync();
    // The prompt still works; it only may come back sooner after a restart.
    if (m_settings.status() != QSettings::NoError)
        qCWarning(lcPlatform) << "could not write the review prompt history to" << m_settings.fileName();
}
