/*
 * Builds every information page once, at construction, by filling a shared frame resource with
 * each page's title and its own body resource, and then serves the finished bytes by exact title
 * lookup.
 */
#include <service/InfoPages.h>

#include <QFile>

namespace {

struct PageSource
{
    QLatin1StringView title;
    QLatin1StringView bodyFile;
};

constexpr PageSource pageSources[] {
    { QLatin1StringView("About"), QLatin1StringView(":/pages/about.html") },
    { QLatin1StringView("Help and Support"), QLatin1StringView(":/pages/help.html") },
    { QLatin1StringView("Terms and Privacy"), QLatin1StringView(":/pages/terms.html") },
};

QByteArray resource(const QString &path)
{
    QFile file(path);
    // Pages come from built-in resources, so a missing one stops the process through qFatal.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing built-in page %s", qPrintable(path));
    return file.readAll();
}

} // namespace

InfoPages::InfoPages()
{
    // One frame with the shared head and styles; the pages differ only in title and body.
    const QByteArray frame = resource(u":/pages/page.html"_qs);
    for (const PageSource &source : pageSources) {
        QByteArray page = frame;
        // The body goes in before the title, so a "{{title}}" inside a body file is replaced as
        // well.
        page.replace("{{body}}", resource(source.bodyFile));
        page.replace("{{title}}", QString(source.title).toHtmlEscaped().toUtf8());
        m_pages.insert(source.title, page);
    }
}

std::optional<QByteArray> InfoPages::page(const QString &title) const
{
    const auto found = m_pages.constFind(title);
    // Lookup matches the whole title, case-sensitively.
    if (found == m_pages.constEnd())
        return std::nullopt;
    return *found;
}
