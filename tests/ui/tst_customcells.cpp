/*
 * Tests the two host-list cells and the monitored-host delegate. It checks that each named label
 * and image field is the child of that object name. It also checks that the delegate paints a
 * selected row in the theme's selection colour while the days badge keeps its expiry colour.
 */
#include <core/CheckVerdict.h>
#include <platform/ImageView.h>
#include <platform/View.h>
#include <tests/support/TestMain.h>
#include <ui/CustomCellForCheckedHosts.h>
#include <ui/CustomCellForMonitoringHosts.h>
#include <ui/HostListRoles.h>
#include <ui/Images.h>
#include <ui/MonitoredHostDelegate.h>
#include <ui/Theme.h>

#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>

class TestCustomCells : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkedHostCellHasItsOutlets()
    {
        CustomCellForCheckedHosts cell;
        // Each field must be the child found by its object name, as an interface file would wire
        // it.
        QCOMPARE(cell.host, cell.findChild<QLabel *>(u"host"_qs));
        QCOMPARE(cell.checkedTime, cell.findChild<QLabel *>(u"checkedTime"_qs));
        QCOMPARE(cell.monitoringStatus, cell.findChild<ImageView *>(u"monitoringStatus"_qs));
        QVERIFY(cell.host && cell.checkedTime && cell.monitoringStatus);
        cell.monitoringStatus->setImage(imageNamed(u"ico_eye_open.png"_qs));
        // An image that is set and read back keeps its cache key, which the list tests rely on
        // when they compare icons.
        QCOMPARE(cell.monitoringStatus->image().cacheKey(), imageNamed(u"ico_eye_open.png"_qs).cacheKey());
    }

    void monitoringHostCellHasItsOutlets()
    {
        CustomCellForMonitoringHosts cell;
        const QList<QLabel *> outlets { cell.host, cell.checkedTime, cell.issuerName, cell.issuedOn,
            cell.expiresOn, cell.daysToExpiry, cell.daysToExpiryLabel };
        const QStringList names { u"host"_qs, u"checkedTime"_qs, u"issuerName"_qs, u"issuedOn"_qs,
            u"expiresOn"_qs, u"daysToExpiry"_qs, u"daysToExpiryLabel"_qs };
        // Fields and names are paired by index.
        for (qsizetype i = 0; i < outlets.size(); ++i)
            QCOMPARE(outlets.at(i), cell.findChild<QLabel *>(names.at(i)));
    }

    void theBadgeKeepsItsColourInASelectedRow_data()
    {
        QTest::addColumn<int>("status");
        QTest::addRow("expired") << int(ExpiryCategory::Expired);
        QTest::addRow("expiring soon") << int(ExpiryCategory::ExpiringSoon);
        QTest::addRow("safe") << int(ExpiryCategory::Safe);
    }

    // The row is drawn in the selection colour behind its form; the badge keeps its own.
    void theBadgeKeepsItsColourInASelectedRow()
    {
        QFETCH(int, status);
        // The theme's style sheet and palette are applied to the whole app and cleared at the end,
        // so later tests are not affected.
        Theme::apply(*qApp);
        QStandardItemModel model;
        auto *item = new QStandardItem(u"a.test"_qs);
        item->setData(u"3"_qs, HostListRole::DaysBadge);
        item->setData(status, HostListRole::ExpiryStatus);
        model.appendRow(item);
        MonitoredHostDelegate delegate(nullptr);
        QStyleOptionViewItem option;
        // The height comes from the delegate's size hint and the width is forced to 390, the width
        // the cell is then filled at.
        option.rect
            = QRect(QPoint(0, 0), delegate.sizeHint(option, model.index(0, 0)).expandedTo({ 390, 0 }));
        option.rect.setWidth(390);
        option.palette = qApp->palette();
        option.state = QStyle::State_Selected | QStyle::State_Enabled;

        QImage row(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&row);
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        const CustomCellForMonitoringHosts &cell = delegate.filledCell(model.index(0, 0), 390);
        // A point 10 right and 3 down from the badge's corner lies inside the badge.
        const QPoint inBadge = cell.daysToExpiry->geometry().topLeft() + QPoint(10, 3);
        QCOMPARE(row.pixelColor(inBadge).name(),
            Theme::toColor(expiryCategoryColor(ExpiryCategory(status))).name());
        // (4, 4) is in the row's own background, which selection paints in the Midlight colour.
        QCOMPARE(row.pixelColor(4, 4).name(), qApp->palette().color(QPalette::Midlight).name());
        QCOMPARE(textColor(cell.daysToExpiry), QColor(Qt::white));
        qApp->setStyleSheet(QString());
    }
};

KESTRAVE_TEST_MAIN(TestCustomCells)
#include "tst_customcells.moc"
