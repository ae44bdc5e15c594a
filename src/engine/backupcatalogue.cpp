/*
 * Keeps a SQLite catalogue of backed-up files on a connection of its own: OpenCatalogue registers
 * and opens it, or AttachDatabase takes over one already open, and CreateTable must have made the
 * table before the other statements can succeed. Each operation first checks that the connection
 * is open, then runs one statement, prepared with named bindings, and passes every text field
 * through Bound. Entries are found by rname together with rpath: CompareEntry reads the stored
 * mtime, UpdateEntryTimes rewrites mtime and baktime, and DeleteByPath removes by rpath alone.
 * Close only closes the connection; its registration stays until the next OpenCatalogue replaces
 * it.
 */
#include "backupcatalogue.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// Only one connection is ever registered under this name, because OpenCatalogue removes an earlier
// one before adding its own.
const char kConnectionName[] = "kvb_backup_connection";

// The value bound for a text field. A text that was never set (a null
// QString) would go in as SQL NULL, which no comparison matches: the entry
// could then never be found again. It is bound as empty text instead.
QString Bound(const QString &text)
{
    // A text that is empty but not null is returned unchanged, so QString() and QString("") are
    // both stored as the same empty text and match each other.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

BackupCatalogue::~BackupCatalogue()
{
    // Closes the connection but leaves its registration, which the next OpenCatalogue removes.
    Close();
}

bool BackupCatalogue::OpenCatalogue(const QString &path)
{
    // Let go of our own handle first so the old registration can be replaced
    // without Qt warning that it is still in use.
    m_db = QSqlDatabase();
    const QString name = QLatin1String(kConnectionName);
    // On the first call nothing is registered yet, so the removal happens only when a catalogue
    // was opened before.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (m_db.isOpen())
        m_db.close();
    m_db.setDatabaseName(path);
    // When opening fails, the connection stays registered but closed, so every later method
    // returns false, or 1 from CompareEntry, until a catalogue is opened.
    return m_db.open();
}

bool BackupCatalogue::AttachDatabase(const QSqlDatabase &db)
{
    // The earlier connection is neither closed nor removed; only this handle now points elsewhere.
    if (!db.isOpen())
        return false;
    m_db = db;
    return true;
}

void BackupCatalogue::Close()
{
    if (m_db.isOpen())
        m_db.close();
}

bool BackupCatalogue::CreateTable()
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    // Nothing in the schema keeps rname together with rpath unique, so CompareEntry reads only the
    // first matching row, and UpdateEntryTimes rewrites every matching row.
    return query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kvb_backup_info (") +
                      QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT,") +
                      QStringLiteral("file_rname TEXT,") + QStringLiteral("file_mtime TEXT,") +
                      QStringLiteral("file_rpath TEXT,") + QStringLiteral("file_bakname TEXT,") +
                      QStringLiteral("file_baktime TEXT") + QStringLiteral(")"));
}

bool BackupCatalogue::DropTable()
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    // Removes the rows along with the table, so inserts, updates and look-ups fail until
    // CreateTable runs again.
    return query.exec(QStringLiteral("DROP TABLE IF EXISTS kvb_backup_info"));
}

int BackupCatalogue::CompareEntry(const BackupRecord &rec)
{
    if (!m_db.isOpen())
        return 1;
    QSqlQuery query(m_db);
    // A failed prepare, for example because the table is missing, counts as not catalogued.
    if (!query.prepare(QStringLiteral("SELECT file_mtime FROM kvb_backup_info WHERE file_rname = "
                                      ":rname AND file_rpath = :rpath")))
        return 1;
    query.bindValue(QStringLiteral(":rname"), Bound(rec.rname));
    query.bindValue(QStringLiteral(":rpath"), Bound(rec.rpath));
    if (!query.exec() || !query.next())
        return 1;
    // The comparison is exact text: a stored "A" against rec.mtime "A" gives 3, against "B" gives
    // 2, and a null rec.mtime matches a stored empty text.
    return query.value(0).toString() == rec.mtime ? 3 : 2;
}

bool BackupCatalogue::AddEntry(const BackupRecord &rec)
{
    // Always inserts a new row, even when CompareEntry would have found the entry.
    return InsertEntry(rec.rname, rec.mtime, rec.rpath, rec.bakname, rec.baktime);
}

bool BackupCatalogue::UpdateEntry(const BackupRecord &rec)
{
    return UpdateEntryTimes(rec.rname, rec.mtime, rec.rpath, rec.bakname, rec.baktime);
}

bool BackupCatalogue::InsertEntry(const QString &rname, const QString &mtime, const QString &rpath,
                                  const QString &bakname, const QString &baktime)
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("INSERT INTO kvb_backup_info ") +
                       QStringLiteral("(file_rname, file_mtime, file_rpath, file_bakname, "
                                      "file_baktime) ") +
                       QStringLiteral("VALUES ") +
                       QStringLiteral("(:rname, :mtime, :rpath, :bakname, :baktime)")))
        return false;
    query.bindValue(QStringLiteral(":rname"), Bound(rname));
    query.bindValue(QStringLiteral(":mtime"), Bound(mtime));
    query.bindValue(QStringLiteral(":rpath"), Bound(rpath));
    query.bindValue(QStringLiteral(":bakname"), Bound(bakname));
    query.bindValue(QStringLiteral(":baktime"), Bound(baktime));
    return query.exec();
}

bool BackupCatalogue::UpdateEntryTimes(const QString &rname, const QString &mtime,
                                       const QString &rpath, const QString &bakname,
                                       const QString &baktime)
{
    Q_UNUSED(bakname); // the backup keeps the name it was catalogued under
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("UPDATE kvb_backup_info SET file_mtime = :mtime, "
                                      "file_baktime = :baktime WHERE file_rname = :rname AND "
                                      "file_rpath = :rpath")))
        return false;
    query.bindValue(QStringLiteral(":mtime"), Bound(mtime));
    query.bindValue(QStringLiteral(":baktime"), Bound(baktime));
    query.bindValue(QStringLiteral(":rname"), Bound(rname));
    query.bindValue(QStringLiteral(":rpath"), Bound(rpath));
    return query.exec();
}

bool BackupCatalogue::DeleteEntries(const QString &rpath)
{
    // isEmpty is true for a null QString as well, so both QString() and "" clear the whole
    // catalogue.
    return rpath.isEmpty() ? DeleteAll() : DeleteByPath(rpath);
}

bool BackupCatalogue::DeleteByPath(const QString &rpath)
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    // Removes every entry under this rpath, whatever its rname.
    if (!query.prepare(QStringLiteral("DELETE FROM kvb_backup_info WHERE file_rpath = :rpath")))
        return false;
    query.bindValue(QStringLiteral(":rpath"), Bound(rpath));
    return query.exec();
}

bool BackupCatalogue::DeleteAll()
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    return query.exec(QStringLiteral("DELETE FROM kvb_backup_info"));
}
