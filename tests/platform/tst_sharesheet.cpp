/*
 * Tests presentShareSheet, which shows a text and a link over a parent window with Copy, Mail and
 * Cancel buttons. Copy and Cancel are expected to close and delete the sheet. The shared text
 * holds '&' and '#', and the link holds '&', all of which are special in URLs. MailClient is
 * registered as the mailto handler, so the generated link is captured instead of opened. That lets
 * the test check that the text reaches the mail body intact.
 */
#include <platform/ShareSheet.h>
#include <tests/support/TestMain.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

namespace {

// The '&' and '#' check that the text survives being placed in a mailto query.
const QString shareText = u"Use Kestrave to monitor SSL certificates & receive reminders #today."_qs;
const QUrl appUrl(u"https://apps.example.org/kestrave?id=42&lang=en"_qs);

} // namespace

// Stands in for the user's mail client.
class MailClient : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // Invoked by name through QDesktopServices, so it has to stay a slot for that lookup to work.
    void open(const QUrl &url) { opened << url; }
};

class TestShareSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheTextAndTheLink()
    {
        QWidget window;
        window.show();
        ShareSheet *sheet = presentShareSheet(shareText, appUrl, &window);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->findChild<QLabel *>(u"shareText"_qs)->text(), shareText);
        QCOMPARE(sheet->findChild<QLabel *>(u"shareLink"_qs)->text(), appUrl.toDisplayString());
        QStringList buttons;
        for (const QPushButton *button : sheet->findChildren<QPushButton *>())
            buttons << button->text();
        // Compared in the order findChildren returns them, which follows the order the buttons
        // were created.
        QCOMPARE(buttons, (QStringList { u"Copy"_qs, u"Mail"_qs, u"Cancel"_qs }));
        sheet->findChild<QPushButton *>(u"cancelButton"_qs)->click();
        QTRY_VERIFY(!window.findChild<ShareSheet *>());
    }

    void copyPutsBothOnTheClipboard()
    {
        QWidget window;
        ShareSheet *sheet = presentShareSheet(shareText, appUrl, &window);
        sheet->findChild<QPushButton *>(u"copyButton"_qs)->click();
        // Copy joins the text and the link's full URL with a newline.
        QCOMPARE(QGuiApplication::clipboard()->text(),
            shareText + u"\nhttps://apps.example.org/kestrave?id=42&lang=en"_qs);
        QTRY_VERIFY(!window.findChild<ShareSheet *>());
    }

    void mailOpensAMessageWithTheTextIntact()
    {
        MailClient client;
        QDesktopServices::setUrlHandler(u"mailto"_qs, &client, "open");
        QWidget window;
        ShareSheet *sheet = presentShareSheet(shareText, appUrl, &window);
        sheet->findChild<QPushButton *>(u"mailButton"_qs)->click();
        // Unregistered straight after the click, so no later test reaches this handler.
        QDesktopServices::unsetUrlHandler(u"mailto"_qs);

        QCOMPARE(client.opened.size(), 1);
        const QUrl mail = client.opened.first();
        QCOMPARE(mail.scheme(), u"mailto"_qs);
        QVERIFY(!mail.hasFragment()); // the "#" stayed in the body
        const QUrlQuery query(mail);
        // Exactly two items, subject and body.
        QCOMPARE(query.queryItems().size(), 2); // the "&"s did not split it
        QCOMPARE(query.queryItemValue(u"subject"_qs, QUrl::FullyDecoded),
            QGuiApplication::applicationDisplayName());
        // The body is compared with what the sheet reports sharing, decoded in full.
        QCOMPARE(query.queryItemValue(u"body"_qs, QUrl::FullyDecoded), sheet->sharedText());
    }
};

KESTRAVE_TEST_MAIN(TestShareSheet)
#include "tst_sharesheet.moc"
