/*
 * Tests the first-responder helpers for line edits and the TextFieldDelegate calls they cause.
 * RecordingDelegate logs each callback as a string, in order, and its allowEnd flag decides what
 * textFieldShouldEndEditing answers, so a test can refuse an end of editing. Form builds a shown
 * window with two fields, only the first of them bound to the delegate. Tests wait for that window
 * to be active before giving focus. The expected logs pin down the order: one begin, should end
 * before did end, and did end told exactly once on every route out of editing.
 */
#include <platform/Responder.h>
#include <tests/support/TestMain.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct RecordingDelegate : TextFieldDelegate
{
    void textFieldDidBeginEditing(QLineEdit *) override { events << u"begin"_qs; }
    bool textFieldShouldEndEditing(QLineEdit *) override
    {
        events << u"should end"_qs;
        return allowEnd;
    }
    void textFieldDidEndEditing(QLineEdit *) override { events << u"did end"_qs; }
    QStringList events;
    // Read at each textFieldShouldEndEditing call; flipping it between calls, as
    // resigningAsksTheDelegate does, changes the next answer.
    bool allowEnd = true;
};

struct Form
{
    Form()
    {
        auto *column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        other = new QLineEdit(&window);
        column->addWidget(field);
        column->addWidget(other);
        // Only field reports to the delegate; other is just a place for focus to go.
        setTextFieldDelegate(field, &delegate);
        window.show();
        window.activateWindow();
    }
    // Declared before window, so it is destroyed after the window and the field bound to it.
    RecordingDelegate delegate;
    QWidget window;
    QLineEdit *field;
    QLineEdit *other;
};

} // namespace

class TestResponder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void focusBeginsAndEndsEditing()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        becomeFirstResponder(form.field);
        QTRY_VERIFY(form.field->hasFocus());
        QCOMPARE(form.delegate.events, QStringList { u"begin"_qs });
        // Focus moved by a mouse reason goes through the normal focus change, which must first ask
        // the delegate and then tell it.
        form.other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(form.delegate.events, (QStringList { u"begin"_qs, u"should end"_qs, u"did end"_qs }));
    }

    void focusGivenBeforeTheWindowShowsBeginsEditingOnce()
    {
        RecordingDelegate delegate;
        QWidget window;
        auto *field = new QLineEdit(&window);
        setTextFieldDelegate(field, &delegate);
        // Asked before the window shows: nothing may be reported until the field really gets
        // focus, and then a single begin.
        becomeFirstResponder(field);
        QVERIFY(delegate.events.isEmpty());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(delegate.events, QStringList { u"begin"_qs });
    }

    void anotherWindowInBetweenIsNoEndOfEditing()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        becomeFirstResponder(form.field);
        QTRY_VERIFY(form.field->hasFocus());

        // Focus leaving for another window and coming back must count neither as an end nor as a
        // second begin.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        form.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        QTRY_VERIFY(form.field->hasFocus());
        QCOMPARE(form.delegate.events, QStringList { u"begin"_qs });
    }

    void resigningAsksTheDelegate()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        becomeFirstResponder(form.field);
        QTRY_VERIFY(form.field->hasFocus());
        form.delegate.allowEnd = false;
        // Refused: the resign reports failure and the field keeps focus; the log gains a should
        // end but no did end.
        QVERIFY(!resignFirstResponder(form.field));
        QVERIFY(form.field->hasFocus());
        form.delegate.allowEnd = true;
        QVERIFY(resignFirstResponder(form.field));
        QVERIFY(!form.field->hasFocus());
        QCOMPARE(form.delegate.events,
            (QStringList { u"begin"_qs, u"should end"_qs, u"should end"_qs, u"did end"_qs }));
    }

    void aRefusedEndKeepsTheFocus()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        becomeFirstResponder(form.field);
        QTRY_VERIFY(form.field->hasFocus());
        form.delegate.allowEnd = false;
        // A focus change the delegate refuses is undone, possibly only after the event loop runs,
        // hence QTRY.
        form.other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form.field->hasFocus());
    }

    void everyEndOfEditingIsToldOnce_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addRow("focus given to another field") << u"other field"_qs;
        QTest::addRow("resigned") << u"resign"_qs;
        QTest::addRow("ended by the view") << u"end"_qs;
        QTest::addRow("ended by force") << u"forced end"_qs;
        QTest::addRow("field hidden") << u"hide"_qs;
    }

    void everyEndOfEditingIsToldOnce()
    {
        // Each data row ends editing by one route; the routes differ in whether the delegate is
        // asked, but each must tell it exactly once.
        QFETCH(QString, route);
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        becomeFirstResponder(form.field);
        QTRY_VERIFY(form.field->hasFocus());
        if (route == u"other field")
            QTest::mouseClick(form.other, Qt::LeftButton);
        else if (route == u"resign")
            QVERIFY(resignFirstResponder(form.field));
        else if (route == u"end")
            QVERIFY(endEditing(&form.window, false));
        else if (route == u"forced end")
            QVERIFY(endEditing(&form.window, true));
        else
            form.field->hide();
        QTRY_VERIFY(!form.field->hasFocus());
        QCOMPARE(form.delegate.events.count(u"did end"_qs), 1);
        // did end must also be the last entry: nothing is reported after the end.
        QCOMPARE(form.delegate.events.last(), u"did end"_qs);
    }

    void endEditingOfAView()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        becomeFirstResponder(form.field);
        QTRY_VERIFY(form.field->hasFocus());
        form.delegate.allowEnd = false;
        // With allowEnd false, an unforced endEditing on the window fails and the field keeps
        // focus.
        QVERIFY(!endEditing(&form.window, false));
        QVERIFY(form.field->hasFocus());
        QVERIFY(endEditing(&form.window, true)); // forced: the delegate is not asked, only told
        QVERIFY(!form.field->hasFocus());
        // The forced end added only did end, so the single should end comes from the refused
        // attempt.
        QCOMPARE(form.delegate.events, (QStringList { u"begin"_qs, u"should end"_qs, u"did end"_qs }));
        QVERIFY(endEditing(&form.window, false)); // nothing left to end
    }
};

KESTRAVE_TEST_MAIN(TestResponder)
#include "tst_responder.moc"
