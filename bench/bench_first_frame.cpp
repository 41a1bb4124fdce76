// The app as `kestrave` opens it, ended as soon as its window has painted its first frame:
// timed from outside as a whole process (bench/run-startup-bench), it gives the time from
// start to the first frame, plus a short exit.

#include <app/DesktopApp.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class FirstFrameProbe : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's own paint comes after its layout; its children paint in the same pass,
        // which the quit queued here lets finish.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && widget->isWindow() && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installFirstFrameProbe()
{
    qApp->installEventFilter(new FirstFrameProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameProbe)

int main(int argc, char *argv[])
{
    return runDesktopApp(argc, argv);
}
