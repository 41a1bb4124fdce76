/*
 * Checks AlertController shown through a QMessageBox: present() puts a box, as a child of the
 * given window, with the title, message and one button per action, and returns before any answer.
 * Each way of closing the box runs exactly one action, and Escape, Return and closing all end in
 * the Cancel-style action. setNextAnswer makes the next present() run the matching action from the
 * event loop without showing a box.
 */
#include <platform/AlertController.h>
#include <tests/support/TestMain.h>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

class TestAlertController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    // Names of the actions run so far, in order.
    QStringList m_answers;

    // The confirmation a screen asks before it empties a list.
    AlertController confirmation()
    {
        AlertController alert(u"Remove All"_qs, u"Are you sure?"_qs);
        alert.addAction(u"Yes"_qs, AlertController::ActionStyle::Default, [this] { m_answers << u"Yes"_qs; });
        alert.addAction(u"No"_qs, AlertController::ActionStyle::Cancel, [this] { m_answers << u"No"_qs; });
        return alert;
    }

    // present() parents the box to the window, so it is found among the window's children; null
    // when no box is shown.
    QMessageBox *shownBox() const { return m_window->findChild<QMessageBox *>(); }

    QPushButton *button(QMessageBox *box, const QString &text) const
    {
        // Matches by button text; null if no button has it.
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == text)
                return qobject_cast<QPushButton *>(candidate);
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_answers.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(390, 600);
        m_window->show();
        // The window must be on screen before a box can be shown over it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void showsTitleMessageAndButtons()
    {
        confirmation().present(m_window.get());
        QMessageBox *box = shownBox();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), u"Remove All"_qs);
        QCOMPARE(box->text(), u"Are you sure?"_qs);
        QCOMPARE(box->buttonRole(button(box, u"Yes"_qs)), QMessageBox::AcceptRole);
        QCOMPARE(box->buttonRole(button(box, u"No"_qs)), QMessageBox::RejectRole);
        // The Cancel-style No is both default and escape button, which is why the Return and
        // Escape rows both expect No.
        QCOMPARE(box->defaultButton(), button(box, u"No"_qs));
        QCOMPARE(box->escapeButton(), button(box, u"No"_qs));
        QVERIFY(m_answers.isEmpty()); // present() does not wait for the answer
    }

    void eachWayOfAnsweringRunsItsAction_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::addRow("Yes clicked") << u"Yes"_qs << u"Yes"_qs;
        QTest::addRow("No clicked") << u"No"_qs << u"No"_qs;
        QTest::addRow("Escape") << u"escape"_qs << u"No"_qs;
        QTest::addRow("Return") << u"return"_qs << u"No"_qs;
        // Closing the box itself also runs the Cancel-style action.
        QTest::addRow("window closed") << u"close"_qs << u"No"_qs;
    }

    void eachWayOfAnsweringRunsItsAction()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        confirmation().present(m_window.get());
        // QPointer turns null when the box is destroyed, so the test can wait for that without
        // keeping a dangling pointer.
        QPointer<QMessageBox> box = shownBox();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        if (how == u"escape"_qs)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == u"return"_qs)
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == u"close"_qs)
            box->close();
        else
            button(box, how)->click();
        // The action has already run when the click or key returns, and only once.
        QCOMPARE(m_answers, QStringList { expected });
        QTRY_VERIFY(!box); // deleted once closed
    }

    void nextAnswerIsGivenWithoutABox()
    {
        AlertController::setNextAnswer(u"Yes"_qs);
        confirmation().present(m_window.get());
        QVERIFY(!shownBox());
        QVERIFY(m_answers.isEmpty()); // answered from the event loop, as a user would
        QTRY_COMPARE(m_answers, QStringList { u"Yes"_qs });

        // Only the next alert.
        confirmation().present(m_window.get());
        QVERIFY(shownBox());
    }

    void nextAnswerThatNoButtonHasRunsNothing()
    {
        AlertController::setNextAnswer(u"Maybe"_qs);
        // The unmatched answer logs this warning; ignoreMessage marks it as expected so it does
        // not fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"has no action \"Maybe\""_qs));
        confirmation().present(m_window.get());
        // Lets the event loop run so that a queued answer would have come by now.
        QTest::qWait(10);
        QVERIFY(m_answers.isEmpty());
        // The stored answer is used up even though it matched nothing, and no box appears in its
        // place.
        QVERIFY(!shownBox());
    }
};

KESTRAVE_TEST_MAIN(TestAlertController)
#include "tst_alertcontroller.moc"
