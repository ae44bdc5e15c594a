#ifndef USERDB_H
#define USERDB_H

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Access to the user database (table `userinfo`): one object per task, made on
// the stack of the slot that needs it.
//
// Each object registers and opens Qt's default connection, replacing the one
// an earlier object left; objects may nest, the inner one then takes the
// connection over and the outer one runs no further query.
//
// Passwords are never stored in the clear: `passwd` holds a libsodium Argon2id
// hash string. InsertUser and UpdateUser take the password as typed and store
// its hash; CheckLogin verifies the typed password against it. A row written
// by an older program still holds its password as plain text; such a row
// (any stored text that libsodium does not take for a hash string, whatever
// it begins with) is compared as text and, on a successful log-in, rewritten
// as its hash.
//
// The value that GetUserDirs delivers through `passwd` (and the middle part
// of a ListUsers record) is the stored value, i.e. the hash: it is never the
// user's password and must not be used as one (not for containers, not as
// the argument of UpdateUser). To write back a changed directory list while
// keeping the password, call UpdateUserDirs.
//
// Backup-directory list (`dbDir`): every directory followed by DirSeparator,
// the last one too. SplitDirList and JoinDirList read and build that form.
class UserDb
{
public:
    explicit UserDb(const QString &dbPath);
    ~UserDb();

    UserDb(const UserDb &) = delete;
    UserDb &operator=(const UserDb &) = delete;

    // 0 opened, -1 failed (a debug line names the driver's error).
    int OpenDatabase();
    // Creates `userinfo` when it is missing; always 0.
    int CreateUserTable();
    bool UserExists(const QString &name);
    // Stores the user with the hash of `passwd`; a failure is silent.
    void InsertUser(const QString &name, const QString &passwd, const QString &dbDir);
    // Appends each user name to `names` and each record (name "$%" stored
    // passwd "$%" dbDir) to `records`; neither list is cleared first.
    void ListUsers(QStringList &names, QStringList &records);
    // Returns the user's directory list and sets `passwd` to the stored
    // value (the hash, see above); an unknown name gives an empty string and
    // leaves `passwd` as it was.
    QString GetUserDirs(const QString &name, QString &passwd);
    // 0 success, -1 no such user, -2 password differs. `dbDir` is filled as
    // soon as the user is found, also when the password is wrong.
    int CheckLogin(const QString &name, const QString &passwd, QString &dbDir);
    // New password (as typed, stored as its hash) and directory list.
    void UpdateUser(const QString &name, const QString &passwd, const QString &dbDir);
    // New directory list; the stored password hash stays as it is.
    void UpdateUserDirs(const QString &name, const QString &dbDir);

    static constexpr QLatin1String DirSeparator{"$%^&"};
    // Each non-empty item between separators, in stored order.
    static QStringList SplitDirList(const QString &dbDir);
    // Every directory followed by the separator.
    static QString JoinDirList(const QStringList &dirs);

private:
    QString m_dbPath;
    QSqlDatabase m_db;
};

#endif // USERDB_H
