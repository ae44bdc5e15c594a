#include "userdb.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

namespace {

constexpr QLatin1String kHashPrefix{"$argon2"};

bool SodiumReady()
{
    // sodium_init() is safe to call repeatedly, but once is enough.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Argon2id hash string of the password, empty when hashing failed.
QString HashPassword(const QString &passwd)
{
    if (!SodiumReady())
        return QString();
    QByteArray plain = passwd.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int rc =
        crypto_pwhash_str(hash, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    if (rc != 0)
        return QString();
    const QString result = QString::fromLatin1(hash);
    sodium_memzero(hash, sizeof hash);
    return result;
}

// Whether the stored text is a hash string that libsodium can verify
// against. libsodium decides, not the prefix: a plain password from an older
// program may well begin with "$argon2" and must still log in.
bool IsHashString(const QString &stored)
{
    if (!SodiumReady())
        return stored.startsWith(kHashPrefix);
    const QByteArray text = stored.toUtf8();
    // -1: not a valid hash string of any algorithm libsodium verifies; 0 or
    // 1: a valid one, whose parameters do or do not match ours.
    return crypto_pwhash_str_needs_rehash(text.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool VerifyHash(const QString &stored, const QString &passwd)
{
    if (!SodiumReady())
        return false;
    const QByteArray hash = stored.toLatin1();
    QByteArray plain = passwd.toUtf8();
    const bool ok = crypto_pwhash_str_verify(hash.constData(), plain.constData(),
                                             static_cast<unsigned long long>(plain.size())) == 0;
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return ok;
}

void Debug(const QString &line)
{
    qDebug().noquote() << line;
}

} // namespace

UserDb::UserDb(const QString &dbPath) : m_dbPath(dbPath)
{
    OpenDatabase();
}

UserDb::~UserDb()
{
    if (!QSqlDatabase::connectionNames().isEmpty())
        m_db.close();
}

int UserDb::OpenDatabase()
{
    // Drop the registration an earlier object left so that it is replaced
    // without a duplicate-name warning; a still living (outer) object keeps
    // only its handle and runs no further query.
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_db.setDatabaseName(m_dbPath);
    if (m_db.open())
        return 0;
    const QString error = m_db.lastError().text();
    m_db.close();
    Debug(QStringLiteral("open database failed ---") + error + QStringLiteral("/n"));
    return -1;
}

int UserDb::CreateUserTable()
{
    bool ok = false;
    if (m_db.isOpen()) {
        QSqlQuery query(m_db);
        ok = query.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS  userinfo (id INTEGER PRIMARY KEY AUTOINCREMENT,name "
            "VARCHAR(20)  NOT NULL,passwd  VARCHAR(20) NOT NULL,dbDir VARCHAR(200) NOT NULL)"));
    }
    Debug(ok ? QStringLiteral("ceate table partition success/n")
             : QStringLiteral("ceate table partition failed/n"));
    return 0;
}

bool UserDb::UserExists(const QString &name)
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("SELECT id, name, passwd FROM userinfo WHERE name = :name")))
        return false;
    query.bindValue(QStringLiteral(":name"), name);
    return query.exec() && query.next();
}

void UserDb::InsertUser(const QString &name, const QString &passwd, const QString &dbDir)
{
    if (!m_db.isOpen())
        return;
    const QString hash = HashPassword(passwd);
    if (hash.isEmpty())
        return; // never fall back to storing the password itself
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("INSERT INTO userinfo (id, name, passwd,dbDir) VALUES (:id, "
                                      ":name, :passwd,:dbDir)")))
        return;
    // :id stays unbound (NULL), so SQLite assigns the next id.
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":passwd"), hash);
    query.bindValue(QStringLiteral(":dbDir"), dbDir);
    query.exec();
}

void UserDb::ListUsers(QStringList &names, QStringList &records)
{
    if (!m_db.isOpen())
        return;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT id, name, passwd, dbDir FROM userinfo")))
        return;
    while (query.next()) {
        const int id = query.value(0).toInt();
        const QString name = query.value(1).toString();
        Debug(QStringLiteral("userinfo(") + QString::number(id) + QStringLiteral(")  name:") +
              name);
        records.append(name + QStringLiteral("$%") + query.value(2).toString() +
                       QStringLiteral("$%") + query.value(3).toString());
        names.append(name);
    }
}

QString UserDb::GetUserDirs(const QString &name, QString &passwd)
{
    if (!m_db.isOpen())
        return QString();
    QSqlQuery query(m_db);
    if (!query.prepare(
            QStringLiteral("SELECT name, passwd, dbDir FROM userinfo WHERE name = :name")))
        return QString();
    query.bindValue(QStringLiteral(":name"), name);
    if (!query.exec() || !query.next())
        return QString();
    passwd = query.value(1).toString();
    return query.value(2).toString();
}

int UserDb::CheckLogin(const QString &name, const QString &passwd, QString &dbDir)
{
    if (!m_db.isOpen())
        return -1;
    QSqlQuery query(m_db);
    if (!query.prepare(
            QStringLiteral("SELECT id, name, passwd, dbDir FROM userinfo WHERE name = :name")))
        return -1;
    query.bindValue(QStringLiteral(":name"), name);
    if (!query.exec() || !query.next())
        return -1;
    const qint64 id = query.value(0).toLongLong();
    const QString stored = query.value(2).toString();
    dbDir = query.value(3).toString();
    query.finish();

    if (IsHashString(stored))
        return VerifyHash(stored, passwd) ? 0 : -2;

    // A row from an older program: plain text, replaced by its hash once the
    // user has shown to know it. A failed rewrite leaves the row as it was.
    if (stored != passwd)
        return -2;
    const QString hash = HashPassword(passwd);
    if (!hash.isEmpty()) {
        QSqlQuery upgrade(m_db);
        if (upgrade.prepare(
                QStringLiteral("UPDATE userinfo SET passwd = :passwd WHERE id = :id"))) {
            upgrade.bindValue(QStringLiteral(":passwd"), hash);
            upgrade.bindValue(QStringLiteral(":id"), id);
            upgrade.exec();
        }
    }
    return 0;
}

void UserDb::UpdateUser(const QString &name, const QString &passwd, const QString &dbDir)
{
    if (!m_db.isOpen())
        return;
    const QString hash = HashPassword(passwd);
    if (hash.isEmpty())
        return;
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral(
            "UPDATE userinfo SET passwd = :passwd, dbDir = :dbDir WHERE name = :name")))
        return;
    query.bindValue(QStringLiteral(":passwd"), hash);
    query.bindValue(QStringLiteral(":dbDir"), dbDir);
    query.bindValue(QStringLiteral(":name"), name);
    query.exec();
}

void UserDb::UpdateUserDirs(const QString &name, const QString &dbDir)
{
    if (!m_db.isOpen())
        return;
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("UPDATE userinfo SET dbDir = :dbDir WHERE name = :name")))
        return;
    query.bindValue(QStringLiteral(":dbDir"), dbDir);
    query.bindValue(QStringLiteral(":name"), name);
    query.exec();
}

QStringList UserDb::SplitDirList(const QString &dbDir)
{
    return dbDir.split(DirSeparator, Qt::SkipEmptyParts, Qt::CaseSensitive);
}

QString UserDb::JoinDirList(const QStringList &dirs)
{
    QString list;
    for (const QString &dir : dirs)
        list += dir + DirSeparator;
    return list;
}
