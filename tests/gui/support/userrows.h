#pragma once

#include <QList>
#include <QString>

// Reads the table of a user database file on a connection of its own, so the
// tests see what is on disk and not what an object holds.
namespace UserRows {

struct Row
{
    QString name;
    QString passwd;
    QString dbDir;
};

QList<Row> Read(const QString &dbPath);
bool HasUserTable(const QString &dbPath);
// Whether the stored value is a libsodium Argon2id hash string.
bool IsHash(const QString &stored);

} // namespace UserRows
