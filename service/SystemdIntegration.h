#pragma once

#include <QByteArray>

// What the service tells systemd when systemd runs it; nothing happens otherwise.

// Sends one state message ("READY=1", "STOPPING=1", "STATUS=...") to the socket in
// $NOTIFY_SOCKET (a Type=notify unit). False when there is none or it cannot be reached.
bool notifySystemd(const QByteArray &state);

// When standard error is the journal ($JOURNAL_STREAM names it), each log line starts with
// its syslog priority ("<6>" for info) so that the journal files it at that level. The
// journal stamps the time itself. True when it is the journal.
bool logToJournalWhenThere();
