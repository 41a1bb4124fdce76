/*
 * Implements export, import and calendar, the commands that move monitored hosts out of and into
 * the store. Export and calendar open the store for reading and print what exportedHosts or
 * expiryCalendar render from the monitored hosts. Export also passes the hosts that the latest
 * checks left unanswered. Import reads and parses the whole file before opening the store for
 * writing, so a bad file changes nothing. It then inserts unknown hosts, merges known ones through
 * mergeInto, confirms the save, and only after that lets the expiry reminders follow the collected
 * record changes.
 */
#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <app/ExpiryCalendar.h>
#include <app/HostTransfer.h>
#include <app/InputText.h>
#include <core/CountText.h>
#include <monitor/ExpiryReminders.h>

namespace {

const QString exportDescription
    = u"Writes the monitored hosts with their dates and flags to standard output, as JSON (an array "
      "of records) or as CSV (a header line, then one record a line), for 'kestrave import' here or "
      "elsewhere. Dates are in UTC.\n\n"
      "Exit codes: 0 done; 3 the store is in use or cannot be used; 64 bad arguments."_qs;
// The promises in this text rest on runImportCommand and mergeInto. Problems stop the import
// before the store opens, and a merge that finds equal values reports Unchanged.
const QString importDescription
    = u"Reads hosts written by 'kestrave export' (JSON or CSV, told by the file's extension, else by "
      "its content; - reads standard input) and puts them into the lists they were in, with their "
      "reminders. Every record is checked first: when any is bad, each bad one is named and nothing "
      "is changed. A host already stored keeps its lists and takes the certificate of the newer check. "
      "Importing the same file again changes nothing.\n\n"
      "Exit codes: 0 done; 3 the store is in use or cannot be used; 64 bad arguments; 65 the file "
      "cannot be read or has bad records."_qs;
const QString calendarDescription
    = u"Writes an iCalendar file to standard output with one event per monitored host at its "
      "certificate's expiry and an alarm two days before. Importing a newer file into a calendar "
      "moves the events instead of adding others.\n\n"
      "Exit codes: 0 done; 3 the store is in use or cannot be used; 64 bad arguments."_qs;

enum class ImportEffect { Added, Updated, Unchanged };

// A stored record takes what the imported one adds: its lists, and its certificate when that
// comes from a newer check (or the record has none). Nothing stored is lost, and a second
// import of the same record finds nothing to change.
ImportEffect mergeInto(CheckedHost record, const HostValues &imported)
{
    bool changed = false;
    // update calls the setter only when the current value differs from the wanted one. Equal
    // values leave changed false, so a repeated import returns Unchanged.
    const auto update = [&changed](auto current, auto wanted, auto set) {
        if (current != wanted) {
            set(wanted);
            changed = true;
        }
    };
    // A check counts as newer only when the import has a time and the record has none or an
    // earlier one. Equal times are not newer, so the stored certificate stays.
    const bool newerCheck
        = imported.lastChecked && (!record.lastChecked() || *imported.lastChecked > *record.lastChecked());
    // The certificate fields are also filled when the record has no expiry and the import has one,
    // even from an older check. In that case lastChecked keeps its stored value.
    if (newerCheck || (!record.expiresOn() && imported.expiresOn)) {
        update(record.issuer(), imported.issuer, [&](const auto &v) { record.setIssuer(v); });
        update(record.issuedOn(), imported.issuedOn, [&](const auto &v) { record.setIssuedOn(v); });
        update(record.expiresOn(), imported.expiresOn, [&](const auto &v) { record.setExpiresOn(v); });
    }
    if (newerCheck)
        update(record.lastChecked(), imported.lastChecked, [&](const auto &v) { record.setLastChecked(v); });
    // The flags only ever turn on: an imported record outside a list never takes a stored host out
    // of that list.
    if (imported.isChecked)
        update(record.isChecked(), true, [&](bool v) { record.setChecked(v); });
    if (imported.isMonitoring)
        update(record.isMonitoring(), true, [&](bool v) { record.setMonitoring(v); });
    return changed ? ImportEffect::Updated : ImportEffect::Unchanged;
}

} // namespace

int runExportCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    // Defaults to json when --format is absent. Any other string reaches the check below, which
    // allows only json and csv.
    const QCommandLineOption format(u"format"_qs, u"json (the default) or csv."_qs, u"format"_qs, u"json"_qs);
    parser.setApplicationDescription(exportDescription);
    parser.addOption(format);
    if (const auto done = context.parseOptionsOnly(parser, arguments))
        return *done;
    const QString formatName = parser.value(format);
    if (formatName != u"json" && formatName != u"csv")
        return context.usageError(u"--format takes json or csv, not \"%1\""_qs.arg(formatName));
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStoreForReading(&exitCode);
    if (!store)
        return exitCode;
    context.print(exportedHosts(store->manager().fetchMonitoredHosts(),
        store->manager().latestChecks().unansweredHosts().value,
        formatName == u"csv" ? TransferFormat::Csv : TransferFormat::Json));
    return ExitValid;
}

int runImportCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(importDescription);
    parser.addPositionalArgument(
        u"file"_qs, u"The file that 'kestrave export' wrote; - for standard input."_qs);
    if (const auto done = context.parse(parser, arguments))
        return *done;
    // Exactly one path is taken; "-" counts as a path here and is handed to readInputText like any
    // other.
    if (parser.positionalArguments().size() != 1)
        return context.usageError(u"import takes one file (see 'kestrave import --help')"_qs);
    const QString path = parser.positionalArguments().first();
    QString text;
    if (const auto problem = readInputText(path, text)) {
        context.error(*problem);
        return ExitBadInput;
    }
    const ImportedHosts imported = importedHosts(text, transferFormatOf(path, text));
    // Every problem is reported before any write. The store is not even opened, so a bad file is
    // reported the same way whatever state the store is in.
    if (!imported.problems.isEmpty()) {
        for (const QString &problem : imported.problems)
            context.error(problem);
        context.error(u"nothing was imported: the file has %1"_qs.arg(
            countText(imported.problems.size(), u"problem", u"problems")));
        return ExitBadInput;
    }
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStore(&exitCode);
    if (!store)
        return exitCode;

    // Collects before-and-after pairs for the reminders; a newly inserted host has an empty
    // before.
    QList<RecordChange> changes;
    qsizetype added = 0;
    for (qsizetype index = 0; index < imported.hosts.size(); ++index) {
        const HostValues &host = imported.hosts[index];
        // A line per thousand hosts: the terminal never holds the import back.
        if (index % 1000 == 0)
            context.progress(u"Importing %1: %2 done"_qs.arg(
                countText(imported.hosts.size(), u"host", u"hosts"), QString::number(index)));
        // Every stored record with this name is merged on its own, so each of several same-named
        // records can change.
        const QList<CheckedHost> records = store->manager().fetchHostsNamed(host.hostName);
        if (records.isEmpty()) {
            const StoreResult<CheckedHost> inserted = store->hostStore().insertHost(host);
            // A failed insert returns the store exit code at once, without calling confirmSaved or
            // updating the reminders.
            if (inserted.error) {
                context.error(storeUnusableMessage + inserted.error->description);
                return ExitStoreUnavailable;
            }
            changes << RecordChange { {}, inserted.value };
            ++added;
            continue;
        }
        for (const CheckedHost &record : records) {
            // The basis is taken before merging, so the reminders receive the old dates together
            // with the merged record.
            const ReminderBasis before = ReminderBasis::of(record);
            if (mergeInto(record, host) == ImportEffect::Updated)
                changes << RecordChange { before, record };
        }
    }
    context.endProgress();
    // The save must be confirmed before the reminders change, so reminders never follow records
    // that failed to persist.
    if (const auto reason = store->confirmSaved()) {
        context.error(*reason);
        return ExitStoreUnavailable;
    }
    // Reminders follow only what the store now holds.
    if (!context.services().expiryReminders.followRecordChanges(changes)) {
        context.error(remindersNotWrittenMessage);
        return ExitStoreUnavailable;
    }
    // The counts derive from changes. For example, 10 hosts with 3 added and 5 changes report 2
    // updated and 5 unchanged.
    context.print(u"Imported %1: %2 added, %3 updated, %4 unchanged.\n"_qs.arg(
        countText(imported.hosts.size(), u"host", u"hosts"), QString::number(added),
        QString::number(changes.size() - added), QString::number(imported.hosts.size() - changes.size())));
    return ExitValid;
}

int runCalendarCommand(CommandContext &context, const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(calendarDescription);
    if (const auto done = context.parseOptionsOnly(parser, arguments))
        return *done;
    int exitCode = ExitValid;
    CommandLineStore *store = context.openStoreForReading(&exitCode);
    if (!store)
        return exitCode;
    // expiryCalendar is given the services' clock and returns bytes, which are read as UTF-8 for
    // printing.
    context.print(QString::fromUtf8(
        expiryCalendar(store->manager().fetchMonitoredHosts(), context.services().clock())));
    return ExitValid;
}
