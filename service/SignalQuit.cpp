/*
 * Carries SIGINT and SIGTERM from a signal handler into the event loop through a socket pair. The
 * handler writes the signal number as one byte to one end. A QSocketNotifier on the other end
 * wakes the loop, and readSignal emits quitRequested, which is connected to
 * QCoreApplication::quit. The descriptors live at namespace scope because the handler can reach no
 * object.
 */
#include <service/SignalQuit.h>

#include <QCoreApplication>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by the event loop.
int signalPipe[2] = { -1, -1 };

constexpr int stopSignals[] = { SIGINT, SIGTERM };

void onSignal(int signalNumber)
{
    // The signal numbers handled here fit in one byte.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here; a full pipe means a quit is already pending.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : stopSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

SignalQuit::SignalQuit(QObject *parent)
    : QObject(parent)
{
    // The ends are non-blocking so that the handler's write cannot block when the buffer is full;
    // close-on-exec keeps them out of any program this one executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        qFatal("cannot create the signal socket pair");
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalQuit::readSignal);
    connect(this, &SignalQuit::quitRequested, qApp, &QCoreApplication::quit);
    // The handler is installed last, once the read end is watched.
    setHandler(onSignal);
}

SignalQuit::~SignalQuit()
{
    // The default handlers come back before the ends are closed, so a late signal cannot write to
    // a closed or reused descriptor.
    setHandler(SIG_DFL);
    m_notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void SignalQuit::readSignal()
{
    unsigned char byte = 0;
    // Reads one byte per activation. Any bytes still unread leave the end readable, so the
    // notifier fires again.
    if (::read(signalPipe[0], &byte, 1) == 1)
        Q_EMIT quitRequested(byte);
}
