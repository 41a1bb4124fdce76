#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The app's information pages, keyed by their titles ("About", "Help and Support", "Terms
// and Privacy"). Each is a whole HTML document with its styles inline, so that it shows
// the same without any other request, and fits the app's narrow window.
class InfoPages
{
public:
    InfoPages();

    std::optional<QByteArray> page(const QString &title) const;

private:
    QHash<QString, QByteArray> m_pages;
};

// Forbids every outside resource: the pages need nothing but their own inline styles.
inline constexpr QByteArrayView infoPageContentSecurityPolicy {
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors "
    "'none'"
};
