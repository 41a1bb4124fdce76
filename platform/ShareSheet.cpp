/*
 * Shows the text and link with Copy, Mail and Cancel buttons. Copy and Mail both share the
 * two-line text from sharedText and then accept; Cancel rejects. The sheet deletes itself on
 * close, so the pointer presentShareSheet returns is only good while the sheet is open.
 */
#include <platform/ShareSheet.h>

#include <platform/PlatformLogging.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

const QString ShareSheet::copyTitle = QStringLiteral("Copy");
const QString ShareSheet::mailTitle = QStringLiteral("Mail");
const QString ShareSheet::cancelTitle = QStringLiteral("Cancel");

namespace {

QPushButton *addButton(QHBoxLayout *row, const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

} // namespace

ShareSheet::ShareSheet(const QString &text, const QUrl &url, QWidget *parent)
    : QDialog(parent)
    , m_text(text)
    , m_url(url)
{
    setObjectName(QStringLiteral("shareSheet"));
    setWindowTitle(QStringLiteral("Share"));
    // Deleted once closed by any button or by the window's close.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("shareText"));
    message->setWordWrap(true);
    // The text and the link can be selected by mouse for manual copying.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *link = new QLabel(url.toDisplayString(), this);
    link->setObjectName(QStringLiteral("shareLink"));
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QHBoxLayout;
    connect(addButton(buttons, copyTitle, QStringLiteral("copyButton"), this), &QPushButton::clicked, this,
        &ShareSheet::copyToClipboard);
    connect(addButton(buttons, mailTitle, QStringLiteral("mailButton"), this), &QPushButton::clicked, this,
        &ShareSheet::openMail);
    connect(addButton(buttons, cancelTitle, QStringLiteral("cancelButton"), this), &QPushButton::clicked,
        this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(message);
    column->addWidget(link);
    column->addLayout(buttons);
}

QString ShareSheet::sharedText() const
{
    // The link is fully percent-encoded, so a space in it appears as %20 in the shared text.
    return m_text + u'\n' + m_url.toString(QUrl::FullyEncoded);
}

QUrl ShareSheet::mailUrl() const
{
    // The query is built from items so that "&", "#" or "=" in the text stay text.
    QUrlQuery query;
    // The app's display name as the subject; when none was set, Qt falls back to its application
    // name.
    query.addQueryItem(QStringLiteral("subject"), QGuiApplication::applicationDisplayName());
    query.addQueryItem(QStringLiteral("body"), sharedText());
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setQuery(query);
    return mail;
}

void ShareSheet::copyToClipboard()
{
    QGuiApplication::clipboard()->setText(sharedText());
    // Accepting closes the sheet, which then deletes itself.
    accept();
}

void ShareSheet::openMail()
{
    // A mail client that fails to open is only logged; the sheet still closes.
    if (!QDesktopServices::openUrl(mailUrl()))
        qCWarning(lcPlatform) << "no mail client opened the shared text";
    accept();
}

ShareSheet *presentShareSheet(const QString &text, const QUrl &url, QWidget *presenter)
{
    auto *sheet = new ShareSheet(text, url, presenter);
    // open() shows it window-modal and returns at once, rather than running a local loop as exec()
    // does.
    sheet->open();
    return sheet;
}
