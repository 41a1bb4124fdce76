#include "CustomCellForCheckedHosts.h"
#include "CustomCellForMonitoringHosts.h"
#include "ImageView.h"
#include "Images.h"
#include "TestMain.h"
#include "Theme.h"
#include "View.h"

#include <QLabel>

class TestCustomCells : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkedHostCellHasItsOutlets()
    {
        CustomCellForCheckedHosts cell;
        QCOMPARE(cell.host, cell.findChild<QLabel *>(u"host"_qs));
        QCOMPARE(cell.checkedTime, cell.findChild<QLabel *>(u"checkedTime"_qs));
        QCOMPARE(cell.monitoringStatus, cell.findChild<ImageView *>(u"monitoringStatus"_qs));
        QVERIFY(cell.host && cell.checkedTime && cell.monitoringStatus);
        cell.monitoringStatus->setImage(imageNamed(u"ico_eye_open.png"_qs));
        QCOMPARE(cell.monitoringStatus->image().cacheKey(), imageNamed(u"ico_eye_open.png"_qs).cacheKey());
    }

    void monitoringHostCellHasItsOutlets()
    {
        CustomCellForMonitoringHosts cell;
        const QList<QLabel *> outlets { cell.host, cell.checkedTime, cell.issuerName, cell.issuedOn,
            cell.expiresOn, cell.daysToExpiry, cell.daysToExpiryLabel };
        const QStringList names { u"host"_qs, u"checkedTime"_qs, u"issuerName"_qs, u"issuedOn"_qs,
            u"expiresOn"_qs, u"daysToExpiry"_qs, u"daysToExpiryLabel"_qs };
        for (qsizetype i = 0; i < outlets.size(); ++i)
            QCOMPARE(outlets.at(i), cell.findChild<QLabel *>(names.at(i)));
    }

    void theBadgeKeepsItsColourThroughSelectionAndHighlight_data()
    {
        QTest::addColumn<QColor>("badge");
        QTest::addRow("expired") << Theme::expiredColor();
        QTest::addRow("expiring soon") << Theme::expiringSoonColor();
        QTest::addRow("safe") << Theme::safeColor();
    }

    void theBadgeKeepsItsColourThroughSelectionAndHighlight()
    {
        QFETCH(QColor, badge);
        CustomCellForMonitoringHosts cell;
        setBackgroundColor(cell.daysToExpiry, badge);
        cell.setSelected(true, false);
        QCOMPARE(backgroundColor(cell.daysToExpiry), badge);
        cell.setHighlighted(true, true);
        QCOMPARE(backgroundColor(cell.daysToExpiry), badge);
        cell.setHighlighted(false, true);
        cell.setSelected(false, false);
        QCOMPARE(backgroundColor(cell.daysToExpiry), badge);
        QVERIFY(!cell.isSelected());
    }

    void theBadgeIsDrawnInItsColourWhileSelected()
    {
        CustomCellForMonitoringHosts cell;
        cell.resize(390, 100);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        setBackgroundColor(cell.daysToExpiry, Theme::expiredColor());
        cell.setSelected(true, false);
        const QPoint inside = cell.daysToExpiry->geometry().topLeft() + QPoint(10, 3);
        QCOMPARE(cell.grab().toImage().pixelColor(inside).name(), Theme::expiredColor().name());
    }

    // What the badge's colour is kept against: a plain cell clears its children's
    // backgrounds while selected, and gives them back.
    void aPlainCellClearsBackgroundsWhileSelected()
    {
        ListCell cell;
        auto *label = new QLabel(&cell);
        setBackgroundColor(label, Qt::red);
        cell.setHighlighted(true, false);
        QCOMPARE(backgroundColor(label), QColor(Qt::transparent));
        cell.setSelected(true, false);
        cell.setHighlighted(false, false);
        QCOMPARE(backgroundColor(label), QColor(Qt::transparent)); // still selected
        cell.setSelected(false, false);
        QCOMPARE(backgroundColor(label), QColor(Qt::red));
    }
};

KESTRAVE_TEST_MAIN(TestCustomCells)
#include "tst_customcells.moc"
