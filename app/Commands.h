#pragma once

#include <QStringList>

class CommandContext;

// One function per command; each gets its arguments with the command's name first and
// gives the exit code.
int runCheckCommand(CommandContext &context, const QStringList &arguments);
int runHistoryCommand(CommandContext &context, const QStringList &arguments);
int runMonitoringCommand(CommandContext &context, const QStringList &arguments);
int runMonitorCommand(CommandContext &context, const QStringList &arguments);
int runUnmonitorCommand(CommandContext &context, const QStringList &arguments);
int runRecheckCommand(CommandContext &context, const QStringList &arguments);
int runRemindersCommand(CommandContext &context, const QStringList &arguments);
int runExportCommand(CommandContext &context, const QStringList &arguments);
int runImportCommand(CommandContext &context, const QStringList &arguments);
int runCalendarCommand(CommandContext &context, const QStringList &arguments);
