#include "TestMain.h"
class T : public QObject
{
    Q_OBJECT
};
KESTRAVE_TEST_MAIN(T)
#include "tst_servicebinary.moc"
