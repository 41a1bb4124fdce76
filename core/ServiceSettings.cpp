/*
 * Gathers the service URLs and the extra CA file from command-line options, the INI settings file
 * and the built-in defaults, then checks the first value of each. Each source is a
 * ServiceSettingsSource of optional SettingValues that carry their origin. firstGiven picks the
 * first present value per member in list order, and resolveServiceSettings checks those picks with
 * checkedServiceUrl and caFileProblem. Every failure comes back as a one-line message naming the
 * origin, with quoted values stripped of control characters. loadServiceSettings fixes the order
 * as options, file, defaults.
 */
#include <core/ServiceSettings.h>

#include <core/ServiceRequests.h>

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString defaultOrigin = u"the default"_qs;
constexpr QByteArrayView pemCertificateMarker { "-----BEGIN CERTIFICATE-----" };

// A value quoted for a one-line message: line breaks and other control characters shown
// as "?" so that nothing given can add lines.
QString quoted(const QString &text)
{
    QString shown = text;
    // Other_Control covers tab, line feed and carriage return as well, so each of them also
    // becomes '?'.
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return u'"' + shown + u'"';
}

// Why the file cannot be the CA to trust, if it cannot. Only looks for a PEM certificate:
// the certificates are read when the first request needs them.
std::optional<QString> caFileProblem(const SettingValue &value, const QString &path)
{
    // Looked at before opening: opening a pipe waits for a writer, reading a device never ends.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return u"%1: the CA file %2 is not a regular file"_qs.arg(value.origin, quoted(path));
    // A missing path has size 0 and passes here; it then fails at open with the system's error
    // text.
    if (info.size() > maximumCaFileBytes)
        return u"%1: the CA file %2 is larger than %3 MiB"_qs.arg(value.origin, quoted(path))
            .arg(maximumCaFileBytes / (1024 * 1024));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"%1: cannot read the CA file %2: %3"_qs.arg(value.origin, quoted(path), file.errorString());
    // Reads at most the limit, so a file that grew after the size check still gives a bounded
    // read.
    if (!file.read(maximumCaFileBytes).contains(pemCertificateMarker))
        return u"%1: no PEM certificate in %2"_qs.arg(value.origin, quoted(path));
    return std::nullopt;
}

template<typename Member>
std::optional<SettingValue> firstGiven(const QList<ServiceSettingsSource> &sources, Member member)
{
    for (const ServiceSettingsSource &source : sources) {
        // Presence decides, not the text: an empty value from an earlier source still wins, which
        // is how an empty --ca turns off the default CA.
        if (source.*member)
            return source.*member;
    }
    return std::nullopt;
}

QString settingText(const QSettings &file, QLatin1StringView key)
{
    // The INI format reads a value with a comma as a list of values.
    const QVariant value = file.value(key);
    // An unquoted "a,b" comes back as the list [a, b]; joining with ',' gives "a,b" again.
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
}

} // namespace

ServiceSettingsOptions::ServiceSettingsOptions(QCommandLineParser &parser)
    : m_parser(parser)
    , m_service(u"service"_qs,
          u"Base URL of the check service (https). Default: the settings file's, else %1."_qs.arg(
              checkServiceBaseUrl()),
          u"URL"_qs)
    , m_ca(u"ca"_qs, u"CA certificate (PEM) to trust besides the system's; \"\" for none."_qs, u"FILE"_qs)
{
    // values() reads through the stored reference, so the parser must outlive this object and have
    // parsed before values() is called.
    parser.addOptions({ m_service, m_ca });
}

ServiceSettingsSource ServiceSettingsOptions::values() const
{
    ServiceSettingsSource source;
    // An option given with an empty value still counts as set and gives an empty SettingValue.
    if (m_parser.isSet(m_service))
        source.checkServiceUrl = SettingValue { m_parser.value(m_service), u"--service"_qs };
    if (m_parser.isSet(m_ca))
        source.extraCaFile = SettingValue { m_parser.value(m_ca), u"--ca"_qs };
    return source;
}

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + settingsFileName;
}

QString defaultLocalCaFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/kestrave/tls/ca.pem"_qs;
}

ServiceSettingsSource defaultServiceSettings()
{
    ServiceSettingsSource defaults;
    defaults.checkServiceUrl = SettingValue { checkServiceBaseUrl(), defaultOrigin };
    const QString localCa = defaultLocalCaFile();
    // When the local CA file does not exist, the value is an empty text, which
    // resolveServiceSettings takes as no extra CA.
    defaults.extraCaFile = SettingValue { QFileInfo::exists(localCa) ? localCa : QString(), defaultOrigin };
    return defaults;
}

std::variant<ServiceSettingsSource, QString> serviceSettingsFromFile(const QString &path)
{
    ServiceSettingsSource source;
    // A missing file is not an error: every value stays absent and the next source decides.
    if (!QFileInfo::exists(path))
        return source;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() == QSettings::AccessError)
        return u"cannot read the settings file %1"_qs.arg(quoted(path));
    if (file.status() == QSettings::FormatError)
        return u"the settings file %1 is not in the INI format"_qs.arg(quoted(path));
    const auto read = [&](std::optional<SettingValue> &value, QLatin1StringView key) {
        if (file.contains(key))
            value = SettingValue { settingText(file, key), u"%1 in %2"_qs.arg(key, path) };
    };
    read(source.checkServiceUrl, checkServiceUrlKey);
    read(source.infoPagesUrl, infoPagesUrlKey);
    read(source.extraCaFile, extraCaFileKey);
    return source;
}

std::variant<QUrl, QString> checkedServiceUrl(const SettingValue &value)
{
    const QUrl url(value.text, QUrl::StrictMode);
    const auto problem
        = [&](const QString &what) { return u"%1: %2 %3"_qs.arg(value.origin, quoted(value.text), what); };
    if (value.text.isEmpty() || !url.isValid() || url.isRelative())
        return problem(u"is not a URL (such as https://localhost:8443)"_qs);
    if (url.scheme() != u"https")
        return problem(u"is not an https URL"_qs);
    if (url.host().isEmpty())
        return problem(u"names no host"_qs);
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return problem(u"may have only a host, a port and a path"_qs);
    // Request paths are appended to the base, so it ends without a slash, also at the root.
    QUrl base = url.adjusted(QUrl::StripTrailingSlash);
    if (base.path() == u"/")
        base.setPath(QString());
    return base;
}

std::variant<ServiceSettings, QString> resolveServiceSettings(const QList<ServiceSettingsSource> &sources)
{
    ServiceSettings settings;
    // Each member is chosen on its own, so the URL may come from the options while the CA comes
    // from the defaults.
    const auto serviceValue = firstGiven(sources, &ServiceSettingsSource::checkServiceUrl);
    const auto pagesValue = firstGiven(sources, &ServiceSettingsSource::infoPagesUrl);
    const auto caValue = firstGiven(sources, &ServiceSettingsSource::extraCaFile);
    // With defaultServiceSettings in the list this cannot happen, because it always sets the URL.
    if (!serviceValue)
        return u"no check service URL is set"_qs;

    const auto service = checkedServiceUrl(*serviceValue);
    if (const auto *error = std::get_if<QString>(&service))
        return *error;
    settings.checkServiceUrl = std::get<QUrl>(service).toString(QUrl::FullyEncoded);

    // Without its own value, the pages base is the already-checked service base.
    settings.infoPagesUrl = settings.checkServiceUrl;
    if (pagesValue) {
        const auto pages = checkedServiceUrl(*pagesValue);
        if (const auto *error = std::get_if<QString>(&pages))
            return *error;
        settings.infoPagesUrl = std::get<QUrl>(pages).toString(QUrl::FullyEncoded);
    }

    // An empty chosen CA text means no extra CA and is not checked.
    if (caValue && !caValue->text.isEmpty()) {
        // A relative path is resolved against the current working directory at this moment.
        settings.extraCaFile = QFileInfo(caValue->text).absoluteFilePath();
        if (const auto problem = caFileProblem(*caValue, settings.extraCaFile))
            return *problem;
    }
    return settings;
}

std::variant<ServiceSettings, QString> loadServiceSettings(const ServiceSettingsSource &options)
{
    const auto file = serviceSettingsFromFile(settingsFilePath());
    if (const auto *error = std::get_if<QString>(&file))
        return *error;
    return resolveServiceSettings(
        { options, std::get<ServiceSettingsSource>(file), defaultServiceSettings() });
}

std::optional<QString> saveCheckServiceUrl(const QString &path, const QString &url)
{
    // QSettings reads the existing file first, so its other keys are kept; sync writes at once so
    // that status() reports this write.
    QSettings file(path, QSettings::IniFormat);
    file.setValue(checkServiceUrlKey, url);
    file.sync();
    if (file.status() != QSettings::NoError)
        return u"cannot write the settings file %1"_qs.arg(quoted(path));
    return std::nullopt;
}
