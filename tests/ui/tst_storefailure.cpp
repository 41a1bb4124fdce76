#include <app/DesktopApp.h>
#include <monitor/AppServices.h>
#include <platform/AlertController.h>
#include <store/HostDataModel.h>
#include <store/HostStore.h>
#include <tests/support/TestMain.h>

#include <QDir>

class TestStoreFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window app tells why it closes in a dialog before it stops as the command line
    // would, with the text that is logged.
    void anUnusableStoreIsShownInADialogBeforeTheAppStops()
    {
        const QString storePath = storeFilePath(HostData::containerName);
        QFile::remove(storePath);
        QVERIFY(QDir().mkpath(storePath)); // a folder where the store file belongs

        std::optional<std::pair<int, QString>> stopped;
        std::pair<QString, QString> shownWhenStopped;
        AppServices::Options options;
        options.stop = storeFailureDialogThen([&](int status, const QString &report) {
            stopped = { status, report };
            shownWhenStopped = AlertController::lastAnsweredWithoutAsking();
        });
        AlertController::setNextAnswer(quitTitle);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Unresolved error "_qs));
        AppServices services(options);
        services.savedHostManager.checkedHostCount();

        QVERIFY(stopped);
        QCOMPARE(stopped->first, EXIT_FAILURE);
        QVERIFY(stopped->second.startsWith(u"Unresolved error "_qs));
        QCOMPARE(shownWhenStopped, std::pair(applicationName, stopped->second));
        QVERIFY(QDir().rmdir(storePath));
    }
};

KESTRAVE_TEST_MAIN(TestStoreFailure)
#include "tst_storefailure.moc"
