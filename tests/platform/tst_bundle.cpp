/*
 * Checks that the main bundle's info dictionary reports a short version string that is a QString
 * and equals the project version set at build time.
 */
#include <platform/Bundle.h>
#include <tests/support/TestMain.h>

class TestBundle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shortVersionIsTheProjectVersion()
    {
        const QVariant version = mainBundleInfoDictionary().value(u"CFBundleShortVersionString"_qs);
        QCOMPARE(version.typeId(), QMetaType::QString);
        QCOMPARE(version.toString(), QStringLiteral(KESTRAVE_PROJECT_VERSION));
    }
};

KESTRAVE_TEST_MAIN(TestBundle)
#include "tst_bundle.moc"
