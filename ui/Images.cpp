/*
 * Maps the names screens use for images to SVG files in the Qt resources. It hands out one QIcon
 * per name, built the first time that name is asked for and cached for the rest of the run.
 */
#include <ui/Images.h>

#include <ui/UiLogging.h>

#include <QHash>

namespace {

const QHash<QString, QString> &imageFiles()
{
    static const QHash<QString, QString> files {
        { QStringLiteral("ico_eye_open.png"), QStringLiteral(":/images/eye-open.svg") },
        { QStringLiteral("ico_eye_close.png"), QStringLiteral(":/images/eye-closed.svg") },
        { QStringLiteral("ico_eye_close_off.png"), QStringLiteral(":/images/eye-closed-off.svg") },
        { QStringLiteral("Invalid Icon"), QStringLiteral(":/images/certificate-invalid.svg") },
        { QStringLiteral("Valid Icon"), QStringLiteral(":/images/certificate-valid.svg") },
        { QStringLiteral("Check New Icon"), QStringLiteral(":/images/check-new.svg") },
        { QStringLiteral("Menu Icon"), QStringLiteral(":/images/menu.svg") },
        { QStringLiteral("Share Icon"), QStringLiteral(":/images/share.svg") },
        { QStringLiteral("Back Icon"), QStringLiteral(":/images/back.svg") },
        { QStringLiteral("Refresh Icon"), QStringLiteral(":/images/refresh.svg") },
        { QStringLiteral("Logo"), QStringLiteral(":/images/logo.svg") },
    };
    return files;
}

} // namespace

QIcon imageNamed(const QString &name)
{
    static QHash<QString, QIcon> loaded;
    // On a cache hit the same QIcon is returned, so repeated calls give icons with equal cacheKey
    // values.
    if (const auto found = loaded.constFind(name); found != loaded.constEnd())
        return *found;
    const QString file = imageFiles().value(name);
    // Unknown names are never cached, so each call with one warns again and returns a null icon.
    if (file.isEmpty()) {
        qCWarning(lcUi) << "no image named" << name;
        return {};
    }
    return *loaded.insert(name, QIcon(file));
}
