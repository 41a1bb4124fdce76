#pragma once

#include <monitor/AppServices.h>

#include <QString>

#include <optional>

inline constexpr QLatin1StringView storeBusyMessage {
    "the store is in use by another process; nothing was changed. Try again in a moment."
};
inline constexpr QLatin1StringView storeUnusableMessage { "the store cannot be used: " };
inline constexpr QLatin1StringView remindersNotWrittenMessage {
    "the hosts were saved, but their reminders could not be written (is the disk full?); the next "
    "kestrave command that can write makes them"
};

// The host store as the command line uses it: opened on demand, and every change either
// saved in full or not at all. The app saves whatever is still pending when it quits; a
// command does not, so a save that failed leaves the file exactly as it was.
class CommandLineStore
{
public:
    // The services' delegate must not stop the process: open() reports instead.
    explicit CommandLineStore(AppServices &services);

    // Opens the store; the one-line reason when it cannot be opened.
    std::optional<QString> open();
    SavedHostManager &manager() { return m_services.savedHostManager; }
    HostStore &hostStore();

    // After a change: the one-line reason when it could not be saved, whose changes are then
    // dropped from this process.
    std::optional<QString> confirmSaved();

private:
    static QString reasonFor(const StoreError &error);

    AppServices &m_services;
};
