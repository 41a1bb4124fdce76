/*
 * Tests the review-prompt rules through ReviewPromptHistory, which reads an ini file in a
 * temporary folder and takes its clock from m_now. It also tests the process-wide ReviewPrompt
 * front end. Each call to restarted builds a new history on the same file, so only state written
 * to that file carries over. promptOnce checks that a prompt is allowed and records it. The last
 * two tests use ReviewPrompt's default file and counters, which outlast a single test, so they
 * compare against values read first and delete that file afterwards.
 */
#include <platform/ReviewPrompt.h>
#include <platform/ReviewPromptDialog.h>
#include <platform/ReviewPromptHistory.h>
#include <tests/support/TestMain.h>

#include <QFile>
#include <QToolButton>

namespace {

// A fixed UTC start keeps the day and second arithmetic in the tests exact.
const QDateTime start(QDate(2024, 1, 10), QTime(9, 0), Qt::UTC);

} // namespace

class TestReviewPrompt : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QDateTime m_now;

    QString historyFile() const { return m_folder.filePath(u"review-prompt.ini"_qs); }
    // A fresh history on the same file: what the next start of the app reads.
    ReviewPromptHistory restarted(const QString &version = u"1.0.0"_qs)
    {
        return ReviewPromptHistory(
            historyFile(), [this] { return m_now; }, version);
    }
    void promptOnce()
    {
        ReviewPromptHistory history = restarted();
        QVERIFY(history.mayPrompt());
        history.recordPrompt();
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(historyFile());
        // With the file removed and the clock reset, each test starts with no history.
        m_now = start;
    }

    void threePromptsInAYearAcrossRestarts()
    {
        for (int day : { 0, 100, 200 }) {
            // Prompts on days 0, 100 and 200: three within one period.
            m_now = start.addDays(day);
            promptOnce();
        }
        m_now = start.addDays(364);
        // Day 364 is still within the period of the first prompt, so a fourth is refused.
        QVERIFY(!restarted().mayPrompt());
        // A year after the first prompt, one place is free again, and only one.
        m_now = start.addSecs(ReviewPromptHistory::periodSeconds);
        promptOnce();
        QVERIFY(!restarted().mayPrompt());
        // Once the second prompt, from day 100, is a full period old, another place frees.
        m_now = start.addDays(100).addSecs(ReviewPromptHistory::periodSeconds);
        QVERIFY(restarted().mayPrompt());
    }

    void aRatedVersionIsNotAskedAgain()
    {
        promptOnce();
        // A rating is tied to the version given to the history: 1.0.0 is then not prompted again,
        // while 1.1.0 may be.
        restarted().recordRating(5);
        QVERIFY(!restarted().mayPrompt());
        QVERIFY(restarted(u"1.1.0"_qs).mayPrompt());
    }

    void unreadableEntriesAreDropped()
    {
        QFile file(historyFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Entries that cannot be read surround one readable prompt time.
        file.write("[General]\nprompts=garbage, 2024-01-09T10:00:00Z, \nrating=\xff\xfe\n");
        file.close();
        ReviewPromptHistory history = restarted();
        QVERIFY(history.mayPrompt());
        history.recordPrompt();
        promptOnce();
        QVERIFY(!restarted().mayPrompt()); // the readable entry and two new ones
    }

    void theProcessPromptCountsRequestsAndAsksNoBoxWithAnAnswerSet()
    {
        const int requestsBefore = ReviewPrompt::requestCount();
        const int promptsBefore = ReviewPrompt::promptCount();
        for (int i = 0; i < 4; ++i) {
            // The preset answer is set before each request so no modal box opens; the fourth
            // request is expected to count as a request but not as a prompt.
            ReviewPrompt::setNextAnswer(0);
            ReviewPrompt::requestReview(nullptr);
            QVERIFY(!QApplication::activeModalWidget());
        }
        QCOMPARE(ReviewPrompt::requestCount(), requestsBefore + 4);
        QCOMPARE(ReviewPrompt::promptCount(), promptsBefore + 3);
        QVERIFY(QFile::exists(ReviewPromptHistory::defaultFilePath()));
        // The default file must lie under XDG_CONFIG_HOME.
        QVERIFY(ReviewPromptHistory::defaultFilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QFile::remove(ReviewPromptHistory::defaultFilePath());
        // Clears the preset answer so that later requests show the real dialog, as the next test
        // needs.
        ReviewPrompt::setNextAnswer(std::nullopt);
    }

    void theBoxOpensWithoutBlockingAndAStarRates()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ReviewPrompt::requestReview(&window);
        auto *dialog = window.findChild<ReviewPromptDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        // Clicking a star both rates and closes; the dialog is expected to be deleted, not just
        // hidden.
        dialog->findChild<QToolButton *>(u"star4"_qs)->click();
        QTRY_VERIFY(!window.findChild<ReviewPromptDialog *>()); // closed and deleted

        const int prompts = ReviewPrompt::promptCount();
        ReviewPrompt::requestReview(&window);
        QCOMPARE(ReviewPrompt::promptCount(), prompts); // rated: not asked again
        QVERIFY(!window.findChild<ReviewPromptDialog *>());
        // Removes the rating so it does not block prompts in later runs.
        QFile::remove(ReviewPromptHistory::defaultFilePath());
    }
};

KESTRAVE_TEST_MAIN(TestReviewPrompt)
#include "tst_reviewprompt.moc"
