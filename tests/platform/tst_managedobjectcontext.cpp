/*
 * Tests a managed-object layer over an SQLite file. PersistentContainer loads the file for a model
 * and hands out a view context whose inserts, edits and deletions stay pending until save(). The
 * tests check that fetch, count and objectAt agree with each other, with pending changes applied,
 * and that ties and absent values sort the same way before and after saving. Failed or blocked
 * saves must write nothing and keep changes pending, unknown names and mistyped values must be
 * refused, and migrations must change the file's version all at once or not at all. init() deletes
 * the store files and reopens, so each test starts empty, and SqlFile reads the file directly to
 * see what was really written.
 */
#include "PersistentContainer.h"
#include "SqlFile.h"
#include "TestMain.h"

namespace {

const QString noteEntity = u"Note"_qs;
const QString title = u"title"_qs;
const QString done = u"done"_qs;
const QString due = u"due"_qs;

ManagedObjectModel noteModel()
{
    // Title and due may be absent, while done may not and defaults to false, as the tests below
    // confirm. The single migration step creates the table and an index on (done, due), bringing a
    // new file to version 1.
    EntityDescription note { noteEntity,
        { { title, AttributeType::Text, true, {} }, { done, AttributeType::Boolean, false, QVariant(false) },
            { due, AttributeType::Date, true, {} } } };
    return { u"Notes"_qs, { note },
        { { createTableStatement(note), createIndexStatement(note, u"Note_due"_qs, { done, due }) } } };
}

QDateTime at(qint64 seconds)
{
    // A fixed base plus an offset, so due values order by their offset alone; at(5) sorts before
    // at(10).
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

FetchRequest openNotesByDue(bool ascending = true)
{
    // Notes whose done is false, ordered by due.
    return { noteEntity, { equals(done, false) }, SortDescriptor { due, ascending } };
}

QStringList titles(const QList<ManagedObject> &objects)
{
    QStringList result;
    for (const ManagedObject &object : objects)
        result << object.value(title).toString();
    return result;
}

} // namespace

class TestManagedObjectContext : public QObject
{
    Q_OBJECT

private:
    QString m_path;
    std::unique_ptr<PersistentContainer> m_container;

    // The reference points into the current container and is invalid after the next reopen.
    ManagedObjectContext &context() { return m_container->viewContext(); }

    void reopen(const ManagedObjectModel &model = noteModel())
    {
        // The old container is closed before a new one opens the same file.
        m_container.reset();
        m_container = std::make_unique<PersistentContainer>(u"Notes"_qs, model, m_path);
        std::optional<StoreError> loadError;
        m_container->loadPersistentStores([&loadError](const StoreDescription &,
                                              const std::optional<StoreError> &error) { loadError = error; });
        QVERIFY2(!loadError, qPrintable(loadError ? loadError->description : QString()));
        // A short busy timeout lets the blocked-save test fail after 50 ms instead of waiting long
        // for the lock.
        m_container->setBusyTimeout(50);
    }

    ManagedObject insert(const QString &name, std::optional<qint64> dueSeconds, bool isDone = false)
    {
        ManagedObject note = context().insertNewObject(noteEntity);
        note.setValue(title, name);
        // With no due, the value is a null QVariant, which is stored as absent.
        note.setValue(due, dueSeconds ? QVariant(at(*dueSeconds)) : QVariant());
        note.setValue(done, isDone);
        return note;
    }

    void save()
    {
        const auto error = context().save();
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
    }

    QList<ManagedObject> fetched(const FetchRequest &request)
    {
        const auto result = context().fetch(request);
        if (result.error)
            qWarning() << result.error->description;
        return result.value;
    }

    QString storedTitles()
    {
        // quote() shows an empty text as '' and NULL as NULL, so the result tells them apart;
        // ORDER BY id keeps the insertion order.
        return SqlFile(m_path)
            .value(u"SELECT group_concat(quote(title), ',') FROM (SELECT title FROM Note ORDER BY id)"_qs)
            .toString();
    }

    static void addSortDirections()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addRow("ascending") << true;
        QTest::addRow("descending") << false;
    }

    // count() and objectAt() must tell the same list as fetch(), pending changes or not.
    void verifyReadsAgree(const FetchRequest &request, const QStringList &expected)
    {
        const QList<ManagedObject> all = fetched(request);
        QCOMPARE(titles(all), expected);
        // count must match fetch, objectAt(i) must be the same object as the i-th fetched one, and
        // positions one past the end or negative give null.
        QCOMPARE(context().count(request).value, all.size());
        for (qsizetype i = 0; i < all.size(); ++i)
            QVERIFY2(context().objectAt(request, i).value == all.at(i), qPrintable(QString::number(i)));
        QVERIFY(context().objectAt(request, all.size()).value.isNull());
        QVERIFY(context().objectAt(request, -1).value.isNull());
    }

private Q_SLOTS:
    void init()
    {
        m_path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                     .filePath(u"notes.sqlite"_qs);
        m_container.reset();
        // The old container is closed first, so the files can be removed before reopening on an
        // empty store.
        removeStoreFiles(m_path);
        reopen();
    }

    void cleanupTestCase() { m_container.reset(); }

    void valuesSurviveAReopenWithAbsentValuesAsNull()
    {
        // The 123 ms fraction checks that millisecond precision survives; the raw check below
        // shows due is stored as milliseconds since the epoch.
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        ManagedObject full = context().insertNewObject(noteEntity);
        full.setValue(title, u"full"_qs);
        full.setValue(done, true);
        full.setValue(due, instant.toOffsetFromUtc(3600)); // an instant, whatever its zone
        ManagedObject empty = context().insertNewObject(noteEntity);
        empty.setValue(title, u""_qs);
        save();
        reopen();

        // Sorting by title puts the empty title first.
        const auto all = fetched({ noteEntity, {}, SortDescriptor { title, true } });
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).value(title), QVariant(u""_qs)); // the empty text is not absent
        QCOMPARE(all.at(0).value(done), QVariant(false));
        QVERIFY(all.at(0).value(due).isNull());
        QCOMPARE(all.at(1).value(done), QVariant(true));
        QCOMPARE(all.at(1).value(due).toDateTime(), instant);

        SqlFile raw(m_path);
        // An absent due is stored as NULL, while the empty title is stored as ''.
        QCOMPARE(raw.value(u"SELECT COUNT(*) FROM Note WHERE due IS NULL AND title = ''"_qs).toInt(), 1);
        QCOMPARE(raw.value(u"SELECT due FROM Note WHERE title = 'full'"_qs).toLongLong(),
            instant.toMSecsSinceEpoch());
    }

    void anEmptyTextStaysAnEmptyText()
    {
        // Qt writes a null QString as NULL; an empty text must stay one, also when it is written
        // again because another value of the record changed.
        insert(QString(), 1);
        insert(u""_qs, 2);
        save();
        QCOMPARE(storedTitles(), u"'',''"_qs);
        reopen();
        for (ManagedObject note : fetched(openNotesByDue())) {
            QVERIFY(!note.value(title).isNull());
            // Changing due makes the record be written again, which is the case where an empty
            // title could turn into NULL.
            note.setValue(due, at(3));
        }
        save();
        QCOMPARE(storedTitles(), u"'',''"_qs);
    }

    void readsIncludePendingChanges_data() { addSortDirections(); }

    void readsIncludePendingChanges()
    {
        QFETCH(bool, ascending);
        insert(u"a"_qs, 10);
        ManagedObject b = insert(u"b"_qs, 20);
        ManagedObject c = insert(u"c"_qs, 30);
        ManagedObject d = insert(u"d"_qs, 40);
        save();
        const QStringList stored { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs };
        verifyReadsAgree(openNotesByDue(ascending),
            ascending ? stored : QStringList { u"d"_qs, u"c"_qs, u"b"_qs, u"a"_qs });

        // After these changes, a (due 10), c (moved to 5) and e (15) remain open. b is done, d is
        // deleted and f is done, so ascending order gives c, a, e.
        b.setValue(done, true); // no longer matches
        c.setValue(due, at(5)); // moves
        context().deleteObject(d);
        insert(u"e"_qs, 15);
        insert(u"f"_qs, 99, true); // does not match
        QVERIFY(context().hasChanges());
        const QStringList pending { u"c"_qs, u"a"_qs, u"e"_qs };
        verifyReadsAgree(
            openNotesByDue(ascending), ascending ? pending : QStringList { u"e"_qs, u"a"_qs, u"c"_qs });

        // After the save, the same order has to come back from the store itself.
        save();
        QVERIFY(!context().hasChanges());
        verifyReadsAgree(
            openNotesByDue(ascending), ascending ? pending : QStringList { u"e"_qs, u"a"_qs, u"c"_qs });
    }

    void tiesKeepTheStoreOrderBeforeAndAfterSaving()
    {
        insert(u"first"_qs, 10);
        insert(u"second"_qs, 10);
        save();
        insert(u"third"_qs, 10);
        // Ties run by identity in the sort's direction; an unsaved record is the newest.
        verifyReadsAgree(openNotesByDue(true), { u"first"_qs, u"second"_qs, u"third"_qs });
        // Descending reverses the tie order too, so the unsaved third comes first.
        verifyReadsAgree(openNotesByDue(false), { u"third"_qs, u"second"_qs, u"first"_qs });
        save();
        verifyReadsAgree(openNotesByDue(true), { u"first"_qs, u"second"_qs, u"third"_qs });
        verifyReadsAgree(openNotesByDue(false), { u"third"_qs, u"second"_qs, u"first"_qs });
    }

    void positionsWalkTheListInEveryDirection_data() { addSortDirections(); }

    void positionsWalkTheListInEveryDirection()
    {
        QFETCH(bool, ascending);
        // Ties, and absent sort values that sort before all others, in one list.
        for (int i = 0; i < 120; ++i)
            insert(u"n%1"_qs.arg(i), i % 7 == 0 ? std::nullopt : std::optional<qint64>((i * 37) % 50));
        save();
        const FetchRequest request = openNotesByDue(ascending);
        const QList<ManagedObject> all = fetched(request);
        QCOMPARE(all.size(), 120);

        QList<qsizetype> positions;
        for (qsizetype i = 0; i < all.size(); ++i)
            positions << i; // forward, one by one
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            positions << i; // backward
        // Jumps, a repeat of 17 and the neighbours 60, 59 and 61 test random access, not only
        // stepping in order.
        positions << 3 << 90 << 17 << 17 << 119 << 0 << 60 << 59 << 61;
        for (const qsizetype position : std::as_const(positions))
            QVERIFY2(context().objectAt(request, position).value == all.at(position),
                qPrintable(QString::number(position)));
        QVERIFY(context().objectAt(request, 120).value.isNull());

        // A save moves the list under a cursor; positions are read afresh.
        context().deleteObject(all.at(0));
        save();
        QVERIFY(context().objectAt(request, 0).value == all.at(1));
        QVERIFY(context().objectAt(request, 118).value == all.at(119));
    }

    void aRecordIsOneObjectInEveryResult()
    {
        insert(u"shared"_qs, 1);
        save();
        ManagedObject first = fetched(openNotesByDue()).value(0);
        ManagedObject second = context().objectAt(openNotesByDue(), 0).value;
        // fetch and objectAt hand out the same object for one record, so an edit through one is
        // seen through the other.
        QVERIFY(first == second);
        first.setValue(title, u"renamed"_qs);
        QCOMPARE(second.value(title), QVariant(u"renamed"_qs));
    }

    void aFailedSaveWritesNothingAndKeepsEverythingPending()
    {
        ManagedObject kept = insert(u"kept"_qs, 1);
        ManagedObject changed = insert(u"changed"_qs, 2);
        ManagedObject removed = insert(u"removed"_qs, 3);
        save();
        SqlFile raw(m_path);
        // Refuses updates only, so that the insertion before it has already run when it fails.
        QVERIFY(raw.exec(
            u"CREATE TRIGGER refuse BEFORE UPDATE ON Note BEGIN SELECT RAISE(ABORT, 'refused'); END"_qs));

        // This is one pending insert, update and deletion; the save's update hits the trigger.
        insert(u"added"_qs, 4);
        changed.setValue(title, u"changed again"_qs);
        context().deleteObject(removed);
        const auto error = context().save();
        QVERIFY(error);
        QVERIFY2(error->description.contains(u"refused"_qs), qPrintable(error->description));
        QVERIFY(!error->userInfo.value(u"storeFile"_qs).toString().isEmpty());
        // The file still holds only the three saved titles, so the insert that ran before the
        // failure was rolled back.
        QCOMPARE(raw.value(u"SELECT group_concat(title, ',') FROM (SELECT title FROM Note ORDER BY id)"_qs)
                     .toString(),
            u"kept,changed,removed"_qs);
        QVERIFY(context().hasChanges());
        // Reads still show the pending state after the failure.
        verifyReadsAgree(openNotesByDue(), { u"kept"_qs, u"changed again"_qs, u"added"_qs });

        QVERIFY(raw.exec(u"DROP TRIGGER refuse"_qs));
        // With the trigger gone, the same pending changes save in full.
        save();
        QVERIFY(!context().hasChanges());
        QCOMPARE(raw.value(u"SELECT group_concat(title, ',') FROM (SELECT title FROM Note ORDER BY id)"_qs)
                     .toString(),
            u"kept,changed again,added"_qs);
    }

    void aSaveBlockedByAnotherWriterFailsAndWritesLater()
    {
        insert(u"waiting"_qs, 1);
        {
            SqlFile raw(m_path);
            // Another connection takes the write lock, so the save waits out the busy timeout and
            // reports the file as locked.
            QVERIFY(raw.exec(u"BEGIN IMMEDIATE"_qs));
            const auto error = context().save();
            QVERIFY(error);
            QVERIFY2(error->description.contains(u"locked"_qs), qPrintable(error->description));
            // Rolling back releases the lock; the changes are still pending and save on the next
            // attempt.
            QVERIFY(raw.exec(u"ROLLBACK"_qs));
        }
        QVERIFY(context().hasChanges());
        save();
        reopen();
        verifyReadsAgree(openNotesByDue(), { u"waiting"_qs });
    }

    void aDeletedRecordTakesNoMoreWrites()
    {
        ManagedObject note = insert(u"note"_qs, 1);
        save();
        context().deleteObject(note);
        QVERIFY(note.isDeleted());
        note.setValue(title, u"late write"_qs);
        // Writes to a deleted object are ignored, so the title stays "note".
        QCOMPARE(note.value(title), QVariant(u"note"_qs));
        save();
        note.setValue(title, u"later write"_qs);
        // A write to a deleted object after the save creates no pending change.
        QVERIFY(!context().hasChanges());
        QVERIFY(note.isDeleted());
        verifyReadsAgree(openNotesByDue(), {});

        // Deleted before its insertion was saved: nothing reaches the store.
        ManagedObject never = insert(u"never"_qs, 2);
        context().deleteObject(never);
        QVERIFY(never.isDeleted());
        // An insert deleted before it is saved cancels out, leaving nothing pending.
        QVERIFY(!context().hasChanges());
    }

    void aChangeToARecordRemovedBehindTheContextDoesNotReviveIt()
    {
        ManagedObject note = insert(u"note"_qs, 1);
        save();
        // The row is removed without the context knowing.
        SqlFile(m_path).exec(u"DELETE FROM Note"_qs);
        note.setValue(title, u"answer arrived late"_qs);
        save();
        // Saving an edit to a row that no longer exists marks the object deleted instead of
        // inserting it again.
        QVERIFY(note.isDeleted());
        QCOMPARE(SqlFile(m_path).value(u"SELECT COUNT(*) FROM Note"_qs).toInt(), 0);
    }

    void valuesNeverChangeTheStatement()
    {
        // Quotes, a statement separator, a comment marker and placeholder-like characters must be
        // stored and matched as plain text.
        const QString hostile = u"x'); DROP TABLE Note; -- \" %@ ?"_qs;
        insert(hostile, 1);
        insert(u"x"_qs, 2);
        save();
        const auto found = fetched({ noteEntity, { equals(title, hostile) }, std::nullopt });
        QCOMPARE(titles(found), QStringList { hostile });
        QCOMPARE(context().count({ noteEntity, {}, std::nullopt }).value, 2);
    }

    void refusesWhatTheModelDoesNotHave()
    {
        ManagedObject note = insert(u"note"_qs, 1);
        // Each warning must appear; an expected message that never arrives fails the test.
        for (const char *warning :
            { "Refused value for \"Note\" \"due\"", "Refused value for \"Note\" \"done\"",
                "No attribute \"colour\"", "No entity named \"Nothing\"" })
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QRegularExpression::escape(QLatin1StringView(warning))));
        note.setValue(due, u"tomorrow"_qs); // wrong type
        note.setValue(done, QVariant()); // never absent
        note.setValue(u"colour"_qs, u"red"_qs); // no such attribute
        // Refused writes leave the old values, so due is still at(1) and done is still false.
        QCOMPARE(note.value(due).toDateTime(), at(1));
        QCOMPARE(note.value(done), QVariant(false));
        QVERIFY(context().insertNewObject(u"Nothing"_qs).isNull());
        // An unknown attribute or a mistyped value in a predicate or sort gives an error instead
        // of results.
        QVERIFY(context().fetch({ noteEntity, { equals(u"colour"_qs, 1) }, std::nullopt }).error);
        QVERIFY(context().count({ noteEntity, { equals(due, u"soon"_qs) }, std::nullopt }).error);
        QVERIFY(context().objectAt({ noteEntity, {}, SortDescriptor { u"colour"_qs, true } }, 0).error);
    }

    void migratesAnOlderFileAndLeavesOtherTablesAlone()
    {
        insert(u"old"_qs, 1);
        save();
        // An unrelated table that must survive the migration untouched.
        QVERIFY(SqlFile(m_path).exec(u"CREATE TABLE Neighbour (x)"_qs));

        ManagedObjectModel newer = noteModel();
        newer.entities[0].attributes << AttributeDescription { u"tag"_qs, AttributeType::Text, true, {} };
        // A second migration step takes the file from version 1 to 2.
        newer.migrations << QStringList { u"ALTER TABLE Note ADD COLUMN tag TEXT"_qs };
        reopen(newer);
        const auto notes = fetched(openNotesByDue());
        QCOMPARE(titles(notes), QStringList { u"old"_qs });
        QVERIFY(notes.at(0).value(u"tag"_qs).isNull());

        SqlFile raw(m_path);
        QCOMPARE(raw.value(u"PRAGMA user_version"_qs).toInt(), 2);
        // The file is left in WAL journal mode.
        QCOMPARE(raw.value(u"PRAGMA journal_mode"_qs).toString(), u"wal"_qs);
        QCOMPARE(raw.value(u"SELECT COUNT(*) FROM sqlite_schema WHERE name = 'Neighbour'"_qs).toInt(), 1);
    }

    void aFailedMigrationLeavesTheFileAtItsVersion()
    {
        insert(u"old"_qs, 1);
        save();
        ManagedObjectModel broken = noteModel();
        // The first step would succeed and the second fails on a missing table, so both must be
        // undone.
        broken.migrations << QStringList { u"CREATE TABLE Extra (x)"_qs,
            u"ALTER TABLE Missing ADD COLUMN y"_qs };
        // The test's container is released so the broken one opens the file alone.
        m_container.reset();
        PersistentContainer container(u"Notes"_qs, broken, m_path);
        std::optional<StoreError> loadError;
        container.loadPersistentStores(
            [&](const StoreDescription &, const auto &error) { loadError = error; });
        QVERIFY(loadError);
        QVERIFY(!container.isLoaded());
        // A container that failed to load answers reads with an error.
        QVERIFY(container.viewContext().fetch(openNotesByDue()).error);

        SqlFile raw(m_path);
        QCOMPARE(raw.value(u"PRAGMA user_version"_qs).toInt(), 1);
        QCOMPARE(raw.value(u"SELECT COUNT(*) FROM sqlite_schema WHERE name = 'Extra'"_qs).toInt(), 0);
        QCOMPARE(raw.value(u"SELECT title FROM Note"_qs).toString(), u"old"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestManagedObjectContext)
#include "tst_managedobjectcontext.moc"
