#ifndef BACKUPCATALOGUE_H
#define BACKUPCATALOGUE_H

#include "backuprecord.h"

#include <QSqlDatabase>
#include <QString>

// Catalogue of backed-up files (table `kvb_backup_info`) on its own named
// connection "kvb_backup_connection", apart from the user database.
//
// Every write answers whether its statement ran; CompareEntry answers 1 when
// its look-up fails, so a broken catalogue never claims a file is unchanged.
// A field that was never set is stored and looked up as empty text.
class BackupCatalogue
{
public:
    BackupCatalogue() = default;
    ~BackupCatalogue();

    BackupCatalogue(const BackupCatalogue &) = delete;
    BackupCatalogue &operator=(const BackupCatalogue &) = delete;

    // Registers (replacing an earlier registration of the name) and opens the
    // catalogue's connection on `path`; SQLite creates a missing file.
    bool OpenCatalogue(const QString &path);
    // Takes over an open connection; a closed one changes nothing.
    bool AttachDatabase(const QSqlDatabase &db);
    void Close();

    bool CreateTable();
    bool DropTable();

    // 1 not catalogued, 2 catalogued with another mtime, 3 catalogued and unchanged.
    int CompareEntry(const BackupRecord &rec);
    bool AddEntry(const BackupRecord &rec);
    // New mtime and baktime for the entry; its bakname stays.
    bool UpdateEntry(const BackupRecord &rec);

    bool InsertEntry(const QString &rname, const QString &mtime, const QString &rpath,
                     const QString &bakname, const QString &baktime);
    bool UpdateEntryTimes(const QString &rname, const QString &mtime, const QString &rpath,
                          const QString &bakname, const QString &baktime);
    // An empty path removes every entry, any other path the entries of that path.
    bool DeleteEntries(const QString &rpath);
    bool DeleteByPath(const QString &rpath);
    bool DeleteAll();

private:
    QSqlDatabase m_db;
};

#endif // BACKUPCATALOGUE_H
