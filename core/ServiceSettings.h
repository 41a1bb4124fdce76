#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

class QCommandLineParser;

// Where a process finds its services, chosen when it starts: each value comes from the first
// source that gives it, in the order command-line options, settings file, built-in defaults.
struct ServiceSettings
{
    QString checkServiceUrl;
    // The information pages' base URL; the check service's unless a source sets its own.
    QString infoPagesUrl;
    // A CA (PEM) trusted besides the system's; empty: the system's only.
    QString extraCaFile;
};

// One value of a source and where it was given, for error messages ("--service",
// "url in /home/u/.config/Kestrave/kestrave.conf").
struct SettingValue
{
    QString text;
    QString origin;
};

// What one source gives; an absent value leaves the choice to the next source. An empty CA
// file means "no extra CA", which also turns off the default one.
struct ServiceSettingsSource
{
    std::optional<SettingValue> checkServiceUrl;
    std::optional<SettingValue> infoPagesUrl;
    std::optional<SettingValue> extraCaFile;
};

// --service URL and --ca FILE, which the app and each of its commands take: declared on a
// parser, read back once it has parsed.
class ServiceSettingsOptions
{
public:
    explicit ServiceSettingsOptions(QCommandLineParser &parser);
    ServiceSettingsSource values() const;

private:
    const QCommandLineParser &m_parser;
    QCommandLineOption m_service;
    QCommandLineOption m_ca;
};

// The settings file and its keys, under the group "service".
inline constexpr QLatin1StringView settingsFileName { "Kestrave/kestrave.conf" };
inline constexpr QLatin1StringView checkServiceUrlKey { "service/url" };
inline constexpr QLatin1StringView infoPagesUrlKey { "service/pages-url" };
inline constexpr QLatin1StringView extraCaFileKey { "service/ca" };
// A CA file is a regular file of at most this size: a bundle of every public CA is a few
// hundred KiB, while a device or a pipe named by mistake would never end.
inline constexpr qint64 maximumCaFileBytes = 4 * 1024 * 1024;

// ~/.config/Kestrave/kestrave.conf, in the XDG config folder.
QString settingsFilePath();
// ~/.local/share/kestrave/tls/ca.pem, in the XDG data folder: the local CA of the stand-in
// service, which the setup makes.
QString defaultLocalCaFile();

// The built-in defaults: the stand-in service on loopback, and the local CA when its file
// exists.
ServiceSettingsSource defaultServiceSettings();
// The values of the settings file, or why it cannot be read. A missing file gives nothing.
std::variant<ServiceSettingsSource, QString> serviceSettingsFromFile(const QString &path);

// The first value of each kind, checked: URLs must be https with a host and nothing after
// the path; a CA file must be readable and hold a PEM certificate. Or the one-line reason a
// chosen value cannot be used; nothing falls back to a later source.
std::variant<ServiceSettings, QString> resolveServiceSettings(const QList<ServiceSettingsSource> &sources);

// A base URL as requests are built from it ("https://host:port/prefix", no trailing slash),
// or the one-line reason it cannot be one.
std::variant<QUrl, QString> checkedServiceUrl(const SettingValue &value);

// Options, then the settings file, then the defaults.
std::variant<ServiceSettings, QString> loadServiceSettings(const ServiceSettingsSource &options);

// Writes the check service's URL into the settings file, keeping its other keys; the reason
// when it cannot be written.
std::optional<QString> saveCheckServiceUrl(const QString &path, const QString &url);
