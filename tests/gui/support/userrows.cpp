/*
 * Reads a user database file read-only through a SQLite connection that is added and removed
 * around each call, so no connection outlives a read. WithDb returns a value-initialised result
 * when the file will not open, so Read then gives an empty list and HasUserTable false.
 */
#include "userrows.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace UserRows {

namespace {
const char *const Connection = "tst_userrows";

template <typename F> auto WithDb(const QString &dbPath, F f)
{
    decltype(f(std::declval<QSqlDatabase &>())) result{};
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(Connection));
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            result = f(db);
        db.close();
    }
    // Runs after db has left its scope, so no QSqlDatabase still refers to the connection when it
    // is removed.
    QSqlDatabase::removeDatabase(QLatin1String(Connection));
    return result;
}
} // namespace

QList<Row> Read(const QString &dbPath)
{
    return WithDb(dbPath, [](QSqlDatabase &db) {
        QList<Row> rows;
        QSqlQuery q(db);
        // A failed query leaves the list empty.
        if (q.exec(QStringLiteral("SELECT name, passwd, dbDir FROM userinfo ORDER BY id"))) {
            while (q.next())
                rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        }
        return rows;
    });
}

bool HasUserTable(const QString &dbPath)
{
    return WithDb(
        dbPath, [](QSqlDatabase &db) { return db.tables().contains(QStringLiteral("userinfo")); });
}

bool IsHash(const QString &stored)
{
    return stored.startsWith(QStringLiteral("$argon2id$"));
}

} // namespace UserRows
