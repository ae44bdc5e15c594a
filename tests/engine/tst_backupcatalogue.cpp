/*
 * Exercises BackupCatalogue, a SQL table of backed-up files keyed by name and path, through its
 * public calls, and also reads the table directly over the catalogue's named connection. Before
 * each test, init makes a new temporary folder and a catalogue that is already open and has its
 * table. After each test, cleanup destroys the catalogue before the folder. The helpers Record,
 * Rows and NullFields build records and read raw rows, so tests can check what the catalogue
 * actually wrote and not only what it reports. The CompareEntry results are checked as 1 for no
 * entry with that name and path, 2 for such an entry with another mtime, and 3 for an exact match.
 */
#include "backupcatalogue.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Connection name the catalogue is expected to register. Tests reach the same database with
// QSqlDatabase::database(kConnection, false), where false keeps the lookup from opening a closed
// connection.
const QString kConnection = QStringLiteral("kvb_backup_connection");

// The argument order is name, path, mtime, unlike InsertEntry, which takes mtime before path.
// Tests that leave out the backup name and time expect b1.ENC and the fixed 2024 time in the raw
// rows.
BackupRecord Record(const QString &rname, const QString &rpath, const QString &mtime,
                    const QString &bakname = QStringLiteral("b1.ENC"),
                    const QString &baktime = QStringLiteral("2024-01-01 10:00:00"))
{
    BackupRecord rec;
    rec.rname = rname;
    rec.mtime = mtime;
    rec.rpath = rpath;
    rec.bakname = bakname;
    rec.baktime = baktime;
    return rec;
}

// Rows of the catalogue as "rname|rpath|mtime|bakname|baktime", in id order.
QStringList Rows(const QSqlDatabase &db)
{
    QStringList rows;
    QSqlQuery q(db);
    // A failed query gives a single marker row instead of an empty list, so a test expecting no
    // rows, or a given list, fails visibly when the table is gone.
    if (!q.exec(QStringLiteral("SELECT file_rname, file_rpath, file_mtime, file_bakname, "
                               "file_baktime FROM kvb_backup_info ORDER BY id")))
        return {QStringLiteral("<query failed>")};
    while (q.next()) {
        QStringList fields;
        // The five columns are read in SELECT order and joined with '|', so a row reads like
        // a.txt|/d|t1|b1.ENC|2024-01-01 10:00:00.
        for (int i = 0; i < 5; ++i)
            fields << q.value(i).toString();
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// Entries with a SQL NULL in any of the five text columns.
int NullFields(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Returns -1 if the query or its single result row fails, which a comparison with 0 will not
    // accept.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM kvb_backup_info WHERE file_rname IS NULL OR "
                               "file_mtime IS NULL OR file_rpath IS NULL OR file_bakname IS NULL "
                               "OR file_baktime IS NULL")) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

// Each slot runs between init and cleanup, so every test starts from an open catalogue with an
// empty table in a new temporary folder.
class TestBackupCatalogue : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and before every data row of a data-driven test, not once
    // per class.
    void init();
    void cleanup();

    void openCreatesFileOnItsOwnConnection();
    void closedCatalogueAnswersFailure();
    void createTableTwiceKeepsEntries();
    void compareEntryOnEmptyTable();
    void compareAfterAdd_data();
    void compareAfterAdd();
    void addingTwiceGivesTwoRows();
    void updateEntryChangesOnlyTheTimes();
    void sameNameInOtherPathIsOtherEntry();
    void deleteEntries_data();
    void deleteEntries();
    void dropTableRemovesTheTable();
    void valuesWithQuotesAreBound();
    void unsetFieldsAreEmptyText_data();
    void unsetFieldsAreEmptyText();
    void attachClosedDatabaseChangesNothing();
    void attachOpenDatabase();
    void reopenReplacesTheConnection();

private:
    QString path(const QString &name = QStringLiteral("catalogue.db")) const
    {
        return m_dir->filePath(name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BackupCatalogue> m_cat;
};

void TestBackupCatalogue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cat = std::make_unique<BackupCatalogue>();
    QVERIFY(m_cat->OpenCatalogue(path()));
    // The table must exist before the Add and Compare calls; most tests rely on it being there
    // already.
    QVERIFY(m_cat->CreateTable());
}

void TestBackupCatalogue::cleanup()
{
    // The catalogue goes first so it lets go of its database file before the temporary folder
    // holding that file is deleted.
    m_cat.reset();
    m_dir.reset();
}

void TestBackupCatalogue::openCreatesFileOnItsOwnConnection()
{
    QVERIFY(QFile::exists(path()));
    QVERIFY(QSqlDatabase::contains(kConnection));
    // The catalogue must leave Qt's default connection name unused and work only through its own
    // name.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    QVERIFY(QSqlDatabase::database(kConnection, false).isOpen());
    QCOMPARE(QSqlDatabase::database(kConnection, false).databaseName(), path());
    // After Close, the same connection name is looked up again and must report closed.
    m_cat->Close();
    QVERIFY(!QSqlDatabase::database(kConnection, false).isOpen());
}

void TestBackupCatalogue::closedCatalogueAnswersFailure()
{
    // A catalogue that was never opened must answer every call with failure: false from the table
    // and entry calls and 1 (no match) from CompareEntry.
    BackupCatalogue fresh;
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    QVERIFY(!fresh.CreateTable());
    QVERIFY(!fresh.DropTable());
    QCOMPARE(fresh.CompareEntry(rec), 1);
    QVERIFY(!fresh.AddEntry(rec));
    QVERIFY(!fresh.UpdateEntry(rec));
    QVERIFY(!fresh.DeleteEntries(QString()));
    QVERIFY(!fresh.DeleteEntries(QStringLiteral("/d")));

    // The folder does not exist, so the open fails, and the catalogue must still answer as an
    // unopened one afterwards.
    QVERIFY(!fresh.OpenCatalogue(m_dir->filePath(QStringLiteral("no/such/dir/c.db"))));
    QCOMPARE(fresh.CompareEntry(rec), 1);
    QVERIFY(!fresh.AddEntry(rec));
}

void TestBackupCatalogue::createTableTwiceKeepsEntries()
{
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    QVERIFY(m_cat->AddEntry(rec));
    // CreateTable on an existing table still returns true and must keep its rows, so the entry
    // added before it still matches exactly (3).
    QVERIFY(m_cat->CreateTable());
    QCOMPARE(m_cat->CompareEntry(rec), 3);
}

void TestBackupCatalogue::compareEntryOnEmptyTable()
{
    QCOMPARE(m_cat->CompareEntry(
                 Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"))),
             1);
    // A default record has null name and path and still finds nothing, so an empty table answers 1
    // whatever is asked.
    QCOMPARE(m_cat->CompareEntry(BackupRecord()), 1);
}

void TestBackupCatalogue::compareAfterAdd_data()
{
    QTest::addColumn<QString>("rname");
    QTest::addColumn<QString>("rpath");
    QTest::addColumn<QString>("mtime");
    QTest::addColumn<int>("result");

    // Each row is compared against one stored entry: a.txt in /d with mtime 2024-05-01 12:00:00.
    QTest::newRow("same record") << "a.txt"
                                 << "/d"
                                 << "2024-05-01 12:00:00" << 3;
    QTest::newRow("other mtime") << "a.txt"
                                 << "/d"
                                 << "2024-05-01 12:00:01" << 2;
    // mtime is compared as exact text, so a trailing blank counts as a different time (2).
    QTest::newRow("mtime with trailing blank") << "a.txt"
                                               << "/d"
                                               << "2024-05-01 12:00:00 " << 2;
    QTest::newRow("empty mtime") << "a.txt"
                                 << "/d"
                                 << "" << 2;
    // Names match case-sensitively: A.txt is a different entry, so the answer is 1 rather than 2.
    QTest::newRow("name in other letter case") << "A.txt"
                                               << "/d"
                                               << "2024-05-01 12:00:00" << 1;
    QTest::newRow("other name") << "b.txt"
                                << "/d"
                                << "2024-05-01 12:00:00" << 1;
    // The path is part of the key, so the same name in /e is not found at all.
    QTest::newRow("other path") << "a.txt"
                                << "/e"
                                << "2024-05-01 12:00:00" << 1;
}

void TestBackupCatalogue::compareAfterAdd()
{
    QFETCH(QString, rname);
    QFETCH(QString, rpath);
    QFETCH(QString, mtime);
    QFETCH(int, result);

    // The stored entry is added for each data row, since init gives every row an empty table.
    QVERIFY(m_cat->AddEntry(Record(QStringLiteral("a.txt"), QStringLiteral("/d"),
                                   QStringLiteral("2024-05-01 12:00:00"))));
    QCOMPARE(m_cat->CompareEntry(Record(rname, rpath, mtime)), result);
}

void TestBackupCatalogue::addingTwiceGivesTwoRows()
{
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    QVERIFY(m_cat->AddEntry(rec));
    // InsertEntry takes the fields separately in the order name, mtime, path, backup name, backup
    // time. Inserting an identical record again still adds a row, giving two.
    QVERIFY(m_cat->InsertEntry(rec.rname, rec.mtime, rec.rpath, rec.bakname, rec.baktime));
    QCOMPARE(Rows(QSqlDatabase::database(kConnection, false)).size(), 2);
}

void TestBackupCatalogue::updateEntryChangesOnlyTheTimes()
{
    QVERIFY(
        m_cat->AddEntry(Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"),
                               QStringLiteral("first.ENC"), QStringLiteral("bt1"))));
    const BackupRecord changed =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t2"),
               QStringLiteral("second.ENC"), QStringLiteral("bt2"));
    // UpdateEntry finds the row by name and path and writes only mtime and backup time. The raw
    // row keeps first.ENC while its mtime becomes t2 and its backup time bt2.
    QVERIFY(m_cat->UpdateEntry(changed));
    QCOMPARE(m_cat->CompareEntry(changed), 3);
    // The old mtime t1 now answers 2: the entry exists but with another time.
    QCOMPARE(m_cat->CompareEntry(
                 Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"))),
             2);
    QCOMPARE(Rows(QSqlDatabase::database(kConnection, false)),
             QStringList{QStringLiteral("a.txt|/d|t2|first.ENC|bt2")});
}

void TestBackupCatalogue::sameNameInOtherPathIsOtherEntry()
{
    QVERIFY(m_cat->AddEntry(
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"))));
    const BackupRecord other =
        Record(QStringLiteral("a.txt"), QStringLiteral("/e"), QStringLiteral("t2"),
               QStringLiteral("x.ENC"), QStringLiteral("bt2"));
    QCOMPARE(m_cat->CompareEntry(other), 1);
    QVERIFY(m_cat->UpdateEntry(other)); // matches nothing, which is no failure
    QCOMPARE(m_cat->CompareEntry(other), 1);
    // The raw row shows that the entry in /d was left untouched by the update aimed at /e.
    QCOMPARE(Rows(QSqlDatabase::database(kConnection, false)),
             QStringList{QStringLiteral("a.txt|/d|t1|b1.ENC|2024-01-01 10:00:00")});
}

void TestBackupCatalogue::deleteEntries_data()
{
    QTest::addColumn<QString>("rpath");
    QTest::addColumn<QStringList>("left");

    // A null path deletes every entry rather than none.
    QTest::newRow("empty path empties the table") << QString() << QStringList();
    // The path is matched exactly, so /d/sub survives deleting /d; the remaining rows keep their
    // insertion order.
    QTest::newRow("one path") << "/d" << QStringList{"a.txt|/e", "c.txt|/d/sub"};
    // A path that matches no entries still succeeds and removes nothing.
    QTest::newRow("path of no entry")
        << "/x" << QStringList{"a.txt|/d", "a.txt|/e", "b.txt|/d", "c.txt|/d/sub"};
}

void TestBackupCatalogue::deleteEntries()
{
    QFETCH(QString, rpath);
    QFETCH(QStringList, left);

    const QList<QPair<QString, QString>> entries = {
        {"a.txt", "/d"}, {"a.txt", "/e"}, {"b.txt", "/d"}, {"c.txt", "/d/sub"}};
    for (const auto &e : entries)
        QVERIFY(m_cat->AddEntry(Record(e.first, e.second, QStringLiteral("t"))));
    QVERIFY(m_cat->DeleteEntries(rpath));

    QStringList rows;
    for (const QString &row : Rows(QSqlDatabase::database(kConnection, false)))
        rows << row.section(QLatin1Char('|'), 0, 1);
    QCOMPARE(rows, left);
}

void TestBackupCatalogue::dropTableRemovesTheTable()
{
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    QVERIFY(m_cat->AddEntry(rec));
    QVERIFY(m_cat->DropTable());
    // Dropping a table that no longer exists still returns true.
    QVERIFY(m_cat->DropTable());
    // Without the table, CompareEntry answers 1 and the writing calls, DeleteAll included, return
    // false.
    QCOMPARE(m_cat->CompareEntry(rec), 1);
    QVERIFY(!m_cat->AddEntry(rec));
    QVERIFY(!m_cat->UpdateEntry(rec));
    QVERIFY(!m_cat->DeleteAll());
    QVERIFY(m_cat->CreateTable());
    // CreateTable makes a new empty table, so the dropped entry does not come back.
    QCOMPARE(m_cat->CompareEntry(rec), 1);
}

void TestBackupCatalogue::valuesWithQuotesAreBound()
{
    // Quotes and SQL text in every field must be stored and matched as plain text, and the table
    // must still exist for the compare and delete that follow.
    const BackupRecord rec =
        Record(QStringLiteral("it's.txt"), QStringLiteral("/d/'; DROP TABLE kvb_backup_info; --"),
               QStringLiteral("t'1"), QStringLiteral("b\"k.ENC"), QStringLiteral("bt'"));
    QVERIFY(m_cat->AddEntry(rec));
    QCOMPARE(m_cat->CompareEntry(rec), 3);
    // DeleteByPath with the same quoted path must remove the entry, so the path is matched exactly
    // as it was stored.
    QVERIFY(m_cat->DeleteByPath(rec.rpath));
    QCOMPARE(m_cat->CompareEntry(rec), 1);
}

void TestBackupCatalogue::unsetFieldsAreEmptyText_data()
{
    // Which fields of the record are never set (null); the others are.
    QTest::addColumn<QStringList>("unset");

    QTest::newRow("rname") << QStringList{"rname"};
    QTest::newRow("mtime") << QStringList{"mtime"};
    QTest::newRow("rpath") << QStringList{"rpath"};
    QTest::newRow("bakname and baktime") << QStringList{"bakname", "baktime"};
    // With every field unset, name and path are null too, and the stored row must still match such
    // a record.
    QTest::newRow("every field") << QStringList{"rname", "mtime", "rpath", "bakname", "baktime"};
}

void TestBackupCatalogue::unsetFieldsAreEmptyText()
{
    QFETCH(QStringList, unset);

    BackupRecord rec = Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    const QList<QPair<const char *, QString *>> fields = {{"rname", &rec.rname},
                                                          {"mtime", &rec.mtime},
                                                          {"rpath", &rec.rpath},
                                                          {"bakname", &rec.bakname},
                                                          {"baktime", &rec.baktime}};
    // Each listed field is set to a null QString, which Qt tells apart from an empty string.
    for (const auto &field : fields)
        if (unset.contains(QLatin1String(field.first)))
            *field.second = QString();
    QVERIFY(m_cat->AddEntry(rec));
    const QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    // None of the five columns may hold SQL NULL; null strings must be written as empty text.
    QCOMPARE(NullFields(db), 0);
    QCOMPARE(m_cat->CompareEntry(rec), 3);

    // An unset and an empty text are the same text.
    BackupRecord empty = rec;
    // Only name, mtime and path, the fields CompareEntry is seen to match on, are turned from null
    // into empty text, and the record must still match exactly.
    for (QString *field : {&empty.rname, &empty.mtime, &empty.rpath})
        if (field->isNull())
            *field = QLatin1String("");
    QCOMPARE(m_cat->CompareEntry(empty), 3);

    BackupRecord newer = rec;
    newer.mtime = QStringLiteral("t2");
    // The update writes a null backup time, which must also land as empty text.
    newer.baktime = QString();
    QVERIFY(m_cat->UpdateEntry(newer));
    QCOMPARE(NullFields(db), 0);
    QCOMPARE(m_cat->CompareEntry(newer), 3);

    // rec and newer share one path, so deleting by that path removes the entry.
    QVERIFY(m_cat->DeleteByPath(rec.rpath));
    QCOMPARE(m_cat->CompareEntry(newer), 1);
}

void TestBackupCatalogue::attachClosedDatabaseChangesNothing()
{
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    QVERIFY(m_cat->AddEntry(rec));
    {
        // A connection that was added but never opened, and an invalid default QSqlDatabase, must
        // both be refused.
        QSqlDatabase closed =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("closed"));
        closed.setDatabaseName(path(QStringLiteral("other.db")));
        QVERIFY(!m_cat->AttachDatabase(closed));
        QVERIFY(!m_cat->AttachDatabase(QSqlDatabase()));
    }
    // removeDatabase is called after the block so no QSqlDatabase copy of that connection is still
    // alive, which Qt would warn about.
    QSqlDatabase::removeDatabase(QStringLiteral("closed"));
    QCOMPARE(m_cat->CompareEntry(rec), 3);
    // Refusing the closed connection must not open it, because opening a SQLite connection would
    // create other.db.
    QVERIFY(!QFile::exists(path(QStringLiteral("other.db"))));
}

void TestBackupCatalogue::attachOpenDatabase()
{
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path(QStringLiteral("other.db")));
        QVERIFY(other.open());
        // After AttachDatabase the catalogue works on the given open connection, so CreateTable
        // and AddEntry land in other.db.
        QVERIFY(m_cat->AttachDatabase(other));
        QVERIFY(m_cat->CreateTable());
        QVERIFY(m_cat->AddEntry(rec));
        QCOMPARE(Rows(other).size(), 1);
        // The catalogue's own file was left alone.
        QVERIFY(Rows(QSqlDatabase::database(kConnection, false)).isEmpty());
        m_cat->Close();
        // Close also closes the attached connection, not only the catalogue's own.
        QVERIFY(!other.isOpen());
        m_cat.reset(); // lets go of its handle before the connection is removed
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

void TestBackupCatalogue::reopenReplacesTheConnection()
{
    const BackupRecord rec =
        Record(QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("t1"));
    QVERIFY(m_cat->AddEntry(rec));
    // Opening a second file while one is open keeps the same connection name, now pointing at
    // second.db.
    QVERIFY(m_cat->OpenCatalogue(path(QStringLiteral("second.db"))));
    QCOMPARE(QSqlDatabase::database(kConnection, false).databaseName(),
             path(QStringLiteral("second.db")));
    QCOMPARE(m_cat->CompareEntry(rec), 1); // no table in the new file
    QVERIFY(m_cat->CreateTable());
    QCOMPARE(m_cat->CompareEntry(rec), 1);
    // Reopening the first file finds the earlier entry, so switching files leaves that file's
    // contents alone.
    QVERIFY(m_cat->OpenCatalogue(path()));
    QCOMPARE(m_cat->CompareEntry(rec), 3);
}

// QTEST_GUILESS_MAIN gives a QCoreApplication, which is enough for the SQL driver without a GUI.
QTEST_GUILESS_MAIN(TestBackupCatalogue)
#include "tst_backupcatalogue.moc"
