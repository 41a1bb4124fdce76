// Every screen with the longest values a user meets, in the tallest and the shortest window:
// no label or button may show a text wider than its box unless the text ends in "…", and
// nothing may lie outside the window. List rows are checked as their delegate draws them.

#include <platform/View.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenFixture.h>
#include <ui/CheckedHostDelegate.h>
#include <ui/CheckedHosts.h>
#include <ui/CustomCellForCheckedHosts.h>
#include <ui/CustomCellForMonitoringHosts.h>
#include <ui/EdgeInsetLabel.h>
#include <ui/InfoPage.h>
#include <ui/MonitoredHostDelegate.h>
#include <ui/MonitoringHosts.h>
#include <ui/ResultViewController.h>
#include <ui/Segues.h>
#include <ui/ViewController.h>
#include <ui/WindowSize.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListView>

namespace {

// Long enough that list rows must cut them; history and monitoringList expect the ellipsis.
const QString longHost = u"certificate-monitoring.eu-central-1.very-long-subdomain.example-enterprise.com"_qs;
const QString longIssuer
    = u"Example Extended Validation Secure Server Certificate Authority G3 Intermediate"_qs;
// U+2026, the character a text must end with to count as deliberately shortened.
const QString ellipsis = u"\u2026"_qs;

// Names a widget in fault lines: its object name, or its class name when it has none.
QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Walks up from the widget to root. Any hidden view on the way, or one whose alpha is below 0.01,
// means it cannot be seen. Reaching null without meeting root also counts as shown.
bool shown(const QWidget *widget, const QWidget *root)
{
    for (const QWidget *view = widget; view && view != root; view = view->parentWidget()) {
        if (view->isHidden() || alpha(view) < 0.01)
            return false;
    }
    return true;
}

// What a label draws: a label that cuts its text short ends it in "…".
QString drawnText(const QLabel *label)
{
    // An EdgeInsetLabel may draw a shortened displayedText instead of its text, so that is what
    // gets measured.
    if (const auto *inset = qobject_cast<const EdgeInsetLabel *>(label))
        return inset->displayedText();
    return label->text();
}

QString cutLabel(const QLabel *label)
{
    const QString text = drawnText(label);
    // Rich text is skipped, since its drawn width is not the width of the raw string.
    if (text.isEmpty() || label->textFormat() == Qt::RichText)
        return {};
    const QRect box = label->contentsRect();
    // A wrapped label fits if the height it needs at its current width is no more than its actual
    // height.
    if (label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height())
            return u"%1: \"%2\" wraps taller than its box"_qs.arg(nameOf(label), text);
        return {};
    }
    // A line may use the contents box less the indent and both margins. For example, a 200-point
    // box with margin 4 and indent -1 leaves 200 - (0 + 8) = 192.
    const int indent = std::max(label->indent(), 0) + 2 * label->margin();
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString &line : text.split(u'\n')) {
        if (metrics.horizontalAdvance(line) > box.width() - indent)
            return u"%1: \"%2\" is wider than its box (%3)"_qs.arg(nameOf(label), line).arg(box.width());
    }
    // All lines together may exceed the box height by at most 2 points. For example, two lines of
    // a 17-point font need 34 and still pass in a 32-point box.
    if (metrics.height() * int(text.count(u'\n') + 1) > box.height() + 2)
        return u"%1: \"%2\" is taller than its box"_qs.arg(nameOf(label), text);
    return {};
}

QString cutButton(const QAbstractButton *button)
{
    if (button->text().isEmpty())
        return {};
    // A button is cut when its size hint is wider than the width it was given.
    if (button->sizeHint().width() > button->width())
        return u"%1: \"%2\" needs %3 of %4 points"_qs.arg(nameOf(button), button->text())
            .arg(button->sizeHint().width())
            .arg(button->width());
    return {};
}

// The cut texts and stray views under `root`, one line each.
QStringList cutTexts(QWidget &root)
{
    QStringList faults;
    const QRect window = root.rect();
    // findChildren returns all descendants, so labels nested inside layouts and containers are
    // reached too.
    for (QWidget *view : root.findChildren<QWidget *>()) {
        if (!shown(view, &root))
            continue;
        const auto *label = qobject_cast<const QLabel *>(view);
        const auto *button = qobject_cast<const QAbstractButton *>(view);
        // Pictures (a screen sliding away, icons) have no text to cut.
        if ((!label && !button) || (label ? drawnText(label) : button->text()).isEmpty())
            continue;
        QString fault = label ? cutLabel(label) : cutButton(button);
        const QRect inRoot(view->mapTo(&root, QPoint(0, 0)), view->size());
        // Only a widget whose text fits is checked for lying outside the window, so each widget
        // adds at most one fault.
        if (fault.isEmpty() && !window.contains(inRoot))
            fault = u"%1 (\"%2\") lies outside the window at (%3, %4)"_qs
                        .arg(nameOf(view), label ? drawnText(label) : button->text())
                        .arg(inRoot.x())
                        .arg(inRoot.y());
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

// The rows on screen as the list's delegate draws them.
template<typename Delegate> QStringList cutRows(QListView &list, const Delegate &delegate)
{
    QStringList faults;
    // Every model row is filled and checked at the viewport's current width, not only the rows in
    // view.
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        // The delegate fills the form it paints for that row, and its labels are measured as on a
        // screen.
        QWidget &form = delegate.filledForm(list.model()->index(row, 0), list.viewport()->width());
        for (const QString &fault : cutTexts(form))
            faults << u"row %1: %2"_qs.arg(row).arg(fault);
    }
    return faults;
}

// An eight-field answer with the long host and issuer and the given three flags.
QString answerWithFlags(const QString &flags)
{
    return longHost + u"|||"_qs + longIssuer + u"|||2026-11-13 08:15:00Z|||2027-02-12 08:15:00Z|||999|||"_qs
        + flags;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenFixture> m_app;

    void showApp()
    {
        // The height comes from initTestCase_data, so every test runs once in the tallest and once
        // in the shortest window.
        QFETCH_GLOBAL(int, height);
        m_app->show(height);
        // Waits until the window has actually taken that height before anything is measured.
        QTRY_COMPARE(m_app->window().height(), height);
    }

    // Opens the result screen as a check does, handing the answer over with the segue.
    ResultViewController *showResult(const QString &answer)
    {
        m_app->home().performSegue(goToResultSegue, nullptr,
            [&answer](ScreenController *result) { result->setProperty(answerProperty, answer); });
        // Null when the segue left no result screen on top.
        return qobject_cast<ResultViewController *>(m_app->top());
    }

    void expectNoCutTexts()
    {
        // Lets transitions end so positions are final before measuring.
        ScreenFixture::settle();
        const QStringList faults = cutTexts(m_app->window());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<int>("height");
        QTest::addRow("tallest window") << maximumWindowHeight;
        QTest::addRow("shortest window") << minimumWindowHeight;
    }

    void init()
    {
        m_app = std::make_unique<ScreenFixture>();
        // Four-digit counters and both badges.
        for (int i = 0; i < 12; ++i)
            m_app->addCheckedHost(u"host-%1."_qs.arg(i) + longHost, i);
        // 3 * 86400 seconds puts one expiry three days ahead; -86400 puts the other one a day
        // past.
        m_app->addMonitoredHost(longHost, 3 * 86400);
        m_app->addMonitoredHost(u"expired."_qs + longHost, -86400);
    }

    void cleanup() { m_app.reset(); }

    void homeScreen()
    {
        showApp();
        // The home screen's longest message.
        m_app->home().checkButton(nullptr);
        // The fit check is only meaningful while the message is shown.
        QVERIFY(m_app->home().ui().errorLabel->isVisible());
        expectNoCutTexts();
    }

    void sideMenu()
    {
        showApp();
        m_app->home().showMenu();
        QTRY_VERIFY(m_app->home().isMenuOpen());
        expectNoCutTexts();
    }

    void resultScreen_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addRow("valid") << answerWithFlags(u"1|||1|||1"_qs);
        QTest::addRow("expired") << answerWithFlags(u"0|||1|||1"_qs);
        QTest::addRow("untrusted") << answerWithFlags(u"1|||0|||1"_qs);
        QTest::addRow("other host") << answerWithFlags(u"1|||1|||0"_qs);
        // Three fields are too few for a verdict, so this row measures the incomplete-answer
        // wording.
        QTest::addRow("three fields") << longHost + u"|||"_qs + longIssuer + u"|||2026-11-13 08:15:00Z"_qs;
    }

    void resultScreen()
    {
        QFETCH(QString, answer);
        showApp();
        showResult(answer);
        expectNoCutTexts();
    }

    void resultScreenWithDetailsOpen()
    {
        showApp();
        // Details whose alternative name and chain lines carry the long host and issuer.
        const QString answer = answerWithFlags(u"1|||1|||1"_qs) + u"|||DNS:"_qs + longHost
            + u"|||RSA 4096|||sha256WithRSAEncryption|||0A1B2C3D4E5F60718293A4B5C6D7E8F9|||"
              "3F:A4:9C:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:"
              "CC"
              "|||TLSv1.3|||CN="_qs
            + longHost + u"\nCN="_qs + longIssuer;
        ResultViewController *result = showResult(answer);
        QVERIFY(result);
        ScreenFixture::settle();
        ScreenFixture::clickThroughWindow(result->ui().detailsButton);
        QTRY_VERIFY(result->ui().detailsView->isVisible());
        expectNoCutTexts();
    }

    void history()
    {
        showApp();
        m_app->home().performSegue(goToCheckedHostsSegue, nullptr);
        auto *screen = qobject_cast<CheckedHosts *>(m_app->top());
        QVERIFY(screen);
        expectNoCutTexts();
        const QStringList faults = cutRows(*screen->tableView(), *screen->delegate());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // The first row's host, filled at a width of 390, must be cut with the ellipsis.
        QVERIFY(screen->delegate()
                    ->filledCell(screen->tableView()->model()->index(0, 0), 390)
                    .host->text()
                    .endsWith(ellipsis));
    }

    void monitoringList()
    {
        // Gives both monitored hosts a long issuer and an issue date 80 days back, and saves them
        // before the list is shown.
        for (const QString &host : { longHost, u"expired."_qs + longHost }) {
            CheckedHost record = m_app->hosts().fetchHostsNamed(host).value(0);
            record.setIssuer(longIssuer);
            record.setIssuedOn(QDateTime::currentDateTimeUtc().addDays(-80));
        }
        m_app->hosts().saveChanges();
        showApp();
        m_app->home().performSegue(goToMonitoringHostsSegue, nullptr);
        auto *screen = qobject_cast<MonitoringHosts *>(m_app->top());
        QVERIFY(screen);
        expectNoCutTexts();
        const QStringList faults = cutRows(*screen->tableView(), *screen->delegate());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        const CustomCellForMonitoringHosts &row
            = screen->delegate()->filledCell(screen->tableView()->model()->index(0, 0), 390);
        // The long issuer must be cut with the ellipsis.
        QVERIFY(row.issuerName->text().endsWith(ellipsis));
        QVERIFY(!row.expiresOn->text().endsWith(ellipsis)); // the whole date and time
    }

    void infoPageScreen()
    {
        showApp();
        // Opens the terms page through its menu entry.
        m_app->home().goToInfoPage(m_app->home().ui().termsEntry);
        QTRY_VERIFY(qobject_cast<InfoPage *>(m_app->top()));
        expectNoCutTexts();
    }
};

KESTRAVE_TEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
