#pragma once

#include <QTemporaryDir>
#include <QTest>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif

// Gives the test process its own data, config and cache folders and, unless the caller
// chose a platform, the offscreen one. Must run before the application object exists.
class IsolatedTestEnvironment
{
public:
    IsolatedTestEnvironment();
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

#define KESTRAVE_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        IsolatedTestEnvironment environment;                                                                 \
        TestApplication app(argc, argv);                                                                     \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
