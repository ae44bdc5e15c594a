/*
 * Tests UserDb against real SQLite files, each test working in a fresh temporary directory that
 * init creates and cleanup removes. A message handler installed for the whole run records every
 * logged line, so tests can compare exact log text and cleanup can check that no password from
 * kSecrets ever appears, in any letter case. A database holding alice is built once in
 * initTestCase and copied in by the tests that need it. Legacy rows with plain-text passwords are
 * written through a separate named connection, bypassing UserDb, so that upgrading them to hashes
 * on log-in can be tested.
 */
#include "userdb.h"

#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every password the tests use; none may ever show in a message.
const QString kPwAlice = QStringLiteral("Alice-Secret-1");
const QString kPwBob = QStringLiteral("Bob-Secret-22");
const QString kPwNew = QStringLiteral("Fresh-Secret-333");
const QString kPwLegacy = QStringLiteral("Legacy-Plain-4444");
const QString kPwOther = QStringLiteral("Other-Plain-55555");
const QString kPwWrong = QStringLiteral("Wrong-Guess-666666");
// Plain passwords of an older program that begin like a hash string.
const QString kPwLikeBarePrefix = QStringLiteral("$argon2Pw-legacy-7");
const QString kPwLikeArgon2id = QStringLiteral("$argon2id$Pw-legacy-8");
const QString kPwLikeArgon2i = QStringLiteral("$argon2i$v=19$m=4096,t=3,p=1$Pw-legacy-9");
// Each directory is followed by the separator $%^&, the form JoinDirList produces.
const QString kAliceDirs = QStringLiteral("/b/one$%^&/b/two$%^&");
// The bare prefix "$argon2" is listed so that a message showing any stored hash string fails the
// checks too.
const QStringList kSecrets = {kPwAlice,
                              kPwBob,
                              kPwNew,
                              kPwLegacy,
                              kPwOther,
                              kPwWrong,
                              kPwLikeBarePrefix,
                              kPwLikeArgon2id,
                              kPwLikeArgon2i,
                              QStringLiteral("alice-secret-1"),
                              QStringLiteral("$argon2")};

// Collects every message of the run; forwards to the test logger.
QMutex g_mutex;
// Grows for the whole run; each test reads from the count that init recorded.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

// Appends under the mutex, since Qt may call the handler from any thread, then forwards outside
// the lock.
void CollectMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    {
        QMutexLocker lock(&g_mutex);
        g_messages.append(msg);
    }
    if (g_previous)
        g_previous(type, context, msg);
}

// Returns the messages from index first to the end; a first equal to the count gives an empty
// list.
QStringList MessagesFrom(qsizetype first)
{
    QMutexLocker lock(&g_mutex);
    return g_messages.mid(first);
}

qsizetype MessageCount()
{
    QMutexLocker lock(&g_mutex);
    return g_messages.size();
}

// Scoped to one UserDb object, so that object is destroyed before the caller opens its own on the
// same file.
void AddUser(const QString &path, const QString &name, const QString &passwd, const QString &dbDir)
{
    UserDb db(path);
    db.CreateUserTable();
    db.InsertUser(name, passwd, dbDir);
}

// Reads the password column as stored, through GetUserDirs's out parameter; the returned directory
// list is dropped. For an unknown name the result stays empty.
QString StoredPasswd(const QString &path, const QString &name)
{
    UserDb db(path);
    QString passwd;
    db.GetUserDirs(name, passwd);
    return passwd;
}

// One row as the older program wrote it, password in plain text.
void AddLegacyRow(const QString &path, const QString &name, const QString &passwd,
                  const QString &dbDir)
{
    {
        // A named connection keeps these rows away from the default connection UserDb uses; the
        // inner scope destroys the handle and query before removeDatabase, which Qt otherwise
        // warns about.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // IF NOT EXISTS lets a second row be added to the same file.
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS  userinfo (id INTEGER PRIMARY KEY AUTOINCREMENT,name "
            "VARCHAR(20)  NOT NULL,passwd  VARCHAR(20) NOT NULL,dbDir VARCHAR(200) NOT NULL)")));
        QVERIFY(q.prepare(QStringLiteral(
            "INSERT INTO userinfo (name, passwd, dbDir) VALUES (:name, :passwd, :dbDir)")));
        q.bindValue(QStringLiteral(":name"), name);
        q.bindValue(QStringLiteral(":passwd"), passwd);
        q.bindValue(QStringLiteral(":dbDir"), dbDir);
        QVERIFY(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
}

// A database as the older program wrote it: passwords as plain text.
void WriteLegacyDatabase(const QString &path)
{
    AddLegacyRow(path, QStringLiteral("old"), kPwLegacy, QStringLiteral("/b/old$%^&"));
    AddLegacyRow(path, QStringLiteral("other"), kPwOther, QStringLiteral("/b/other$%^&"));
}

} // namespace

class TestUserDb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void openCreatesMissingFile();
    void openFailureGivesEmptyResults();
    void fileWithoutTableGivesEmptyResults();
    void createUserTableTwiceKeepsRows();
    void idsAreOneThenTwo();
    void checkLogin_data();
    void checkLogin();
    void apostropheInNameAndDirectory();
    void splitDirList_data();
    void splitDirList();
    void threeDirectoriesReadBackAsThree();
    void updateUserStoresLongList();
    void updateUserDirsKeepsStoredHash();
    void getUserDirsForUnknownName();
    void passwordIsStoredAsHashOnly();
    void legacyPlainPasswordIsUpgraded();
    void legacyPlainPasswordLikeAHash_data();
    void legacyPlainPasswordLikeAHash();
    void nestedObjectsShareTheDefaultConnection();

private:
    // A fresh path in each test, since init makes a new m_dir.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("272350.db")); }
    // Puts a database holding only alice (kPwAlice, kAliceDirs) at dbPath();
    // copied from one made once, so that the slow hashing runs only once.
    void useAliceDatabase() const { QVERIFY(QFile::copy(m_aliceDb, dbPath())); }

    // Lives for the whole run and holds the alice template.
    QTemporaryDir m_templates;
    QString m_aliceDb;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Index of the first message logged during the current test.
    qsizetype m_firstMessage = 0;
};

void TestUserDb::initTestCase()
{
    // Installed after the test logger's own handler, which we chain to.
    g_previous = qInstallMessageHandler(CollectMessage);
    QVERIFY(m_templates.isValid());
    m_aliceDb = m_templates.filePath(QStringLiteral("alice.db"));
    AddUser(m_aliceDb, QStringLiteral("alice"), kPwAlice, kAliceDirs);
}

void TestUserDb::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Marks where this test's messages begin, both for cleanup and for tests that compare log
    // lines.
    m_firstMessage = MessageCount();
}

void TestUserDb::cleanup()
{
    m_dir.reset();
    for (const QString &msg : MessagesFrom(m_firstMessage))
        for (const QString &secret : kSecrets)
            QVERIFY2(!msg.contains(secret, Qt::CaseInsensitive), qPrintable(msg));
}

void TestUserDb::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
    const QStringList all = MessagesFrom(0);
    QVERIFY(!all.isEmpty()); // the handler did see the database's lines
    for (const QString &msg : all)
        for (const QString &secret : kSecrets)
            QVERIFY2(!msg.contains(secret, Qt::CaseInsensitive), qPrintable(msg));
}

void TestUserDb::openCreatesMissingFile()
{
    // The file must be absent before the constructor runs for the test to show that opening
    // creates it.
    QVERIFY(!QFile::exists(dbPath()));
    UserDb db(dbPath());
    QVERIFY(QFile::exists(dbPath()));
    QStringList names, records;
    db.ListUsers(names, records);
    QVERIFY(names.isEmpty());
    QVERIFY(records.isEmpty());
    QString dbDir;
    // -1 is the unknown-name result; with no rows, dbDir stays empty.
    QCOMPARE(db.CheckLogin(QStringLiteral("alice"), kPwAlice, dbDir), -1);
    QVERIFY(dbDir.isEmpty());
}

void TestUserDb::openFailureGivesEmptyResults()
{
    // The parent folders do not exist, so SQLite cannot create the file and opening fails.
    const QString path = m_dir->filePath(QStringLiteral("missing/dir/272350.db"));
    UserDb db(path);
    const QStringList lines = MessagesFrom(m_firstMessage);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith(QStringLiteral("open database failed ---")));
    // Ends in the two characters slash and n, not a newline.
    QVERIFY(lines.first().endsWith(QStringLiteral("/n")));

    db.InsertUser(QStringLiteral("alice"), kPwAlice, QStringLiteral("/b$%^&"));
    QVERIFY(!db.UserExists(QStringLiteral("alice")));
    QStringList names{QStringLiteral("kept")}, records;
    db.ListUsers(names, records);
    // ListUsers appends rather than clears, so the entry already in names survives.
    QCOMPARE(names, QStringList{QStringLiteral("kept")});
    QVERIFY(records.isEmpty());
    QString passwd = QStringLiteral("untouched");
    QVERIFY(db.GetUserDirs(QStringLiteral("alice"), passwd).isEmpty());
    // A failed lookup leaves the out parameter as it was.
    QCOMPARE(passwd, QStringLiteral("untouched"));
    QString dbDir;
    QCOMPARE(db.CheckLogin(QStringLiteral("alice"), kPwAlice, dbDir), -1);
    // Reports 0 even though the table could not be made; only the logged line tells of the
    // failure.
    QCOMPARE(db.CreateUserTable(), 0);
    QCOMPARE(MessagesFrom(m_firstMessage).last(), QStringLiteral("ceate table partition failed/n"));
    // A second open of the same path reports -1.
    QCOMPARE(db.OpenDatabase(), -1);
}

void TestUserDb::fileWithoutTableGivesEmptyResults()
{
    // No CreateUserTable call is made here, so each call below must cope with a file that has no
    // table and give empty results.
    UserDb db(dbPath());
    QVERIFY(!db.UserExists(QStringLiteral("alice")));
    QString dbDir;
    QCOMPARE(db.CheckLogin(QStringLiteral("alice"), kPwAlice, dbDir), -1);
    // Must not create the row: ListUsers below still finds no one.
    db.UpdateUser(QStringLiteral("alice"), kPwAlice, QStringLiteral("/b$%^&"));
    QStringList names, records;
    db.ListUsers(names, records);
    QVERIFY(names.isEmpty());
}

void TestUserDb::createUserTableTwiceKeepsRows()
{
    useAliceDatabase();
    UserDb db(dbPath());
    const qsizetype before = MessageCount();
    // A second call on an existing table still reports 0 and logs success.
    QCOMPARE(db.CreateUserTable(), 0);
    QCOMPARE(MessagesFrom(before), QStringList{QStringLiteral("ceate table partition success/n")});
    QVERIFY(db.UserExists(QStringLiteral("alice")));
    QStringList names, records;
    db.ListUsers(names, records);
    QCOMPARE(names, QStringList{QStringLiteral("alice")});
}

void TestUserDb::idsAreOneThenTwo()
{
    useAliceDatabase();
    AddUser(dbPath(), QStringLiteral("bob"), kPwBob, QStringLiteral("/b/b1$%^&/b/b2$%^&"));
    UserDb db(dbPath());
    QStringList names{QStringLiteral("earlier")}, records;
    const qsizetype before = MessageCount();
    db.ListUsers(names, records);
    // One line per row in id order, with two spaces before name and no password.
    QCOMPARE(MessagesFrom(before), (QStringList{QStringLiteral("userinfo(1)  name:alice"),
                                                QStringLiteral("userinfo(2)  name:bob")}));
    // Appended after the caller's earlier entry.
    QCOMPARE(names, (QStringList{QStringLiteral("earlier"), QStringLiteral("alice"),
                                 QStringLiteral("bob")}));
    QCOMPARE(records.size(), 2);
    // Each record is name, stored password and directory list joined by $%; here the stored
    // password is bob's hash.
    QCOMPARE(records.at(1), QStringLiteral("bob$%") +
                                StoredPasswd(dbPath(), QStringLiteral("bob")) +
                                QStringLiteral("$%/b/b1$%^&/b/b2$%^&"));
}

void TestUserDb::checkLogin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("passwd");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("dirFilled");

    // 0 means logged in, -2 a known name with the wrong password, -1 an unknown name; dbDir is
    // filled for any known name, even when the password is wrong.
    QTest::newRow("right password") << "alice" << kPwAlice << 0 << true;
    QTest::newRow("wrong password") << "alice" << kPwWrong << -2 << true;
    // Passwords compare case-sensitively.
    QTest::newRow("password in other letter case") << "alice" << kPwAlice.toLower() << -2 << true;
    QTest::newRow("empty password") << "alice" << QString() << -2 << true;
    QTest::newRow("unknown name") << "nobody" << kPwAlice << -1 << false;
    // Names compare case-sensitively too.
    QTest::newRow("name in other letter case") << "Alice" << kPwAlice << -1 << false;
}

void TestUserDb::checkLogin()
{
    QFETCH(QString, name);
    QFETCH(QString, passwd);
    QFETCH(int, result);
    QFETCH(bool, dirFilled);

    useAliceDatabase();
    UserDb db(dbPath());
    QString dbDir;
    QCOMPARE(db.CheckLogin(name, passwd, dbDir), result);
    QCOMPARE(dbDir, dirFilled ? kAliceDirs : QString());
}

void TestUserDb::apostropheInNameAndDirectory()
{
    const QString name = QStringLiteral("O'Brien");
    const QString dirs = QStringLiteral("/b/it's here$%^&");
    AddUser(dbPath(), name, kPwAlice, dirs);
    UserDb db(dbPath());
    QVERIFY(db.UserExists(name));
    // Names match exactly, not by prefix: "O" is not "O'Brien".
    QVERIFY(!db.UserExists(QStringLiteral("O")));
    QString dbDir;
    QCOMPARE(db.CheckLogin(name, kPwAlice, dbDir), 0);
    QCOMPARE(dbDir, dirs);

    // Quotes and SQL text in the list are stored as given and read back unchanged, and the table
    // still answers afterwards.
    const QString longer = dirs + QStringLiteral("/b/'; DROP TABLE userinfo; --$%^&");
    db.UpdateUser(name, kPwNew, longer);
    QString passwd;
    QCOMPARE(db.GetUserDirs(name, passwd), longer);
    // The list holds two directories, each ended by the separator.
    QCOMPARE(UserDb::SplitDirList(longer).size(), 2);
    QCOMPARE(db.CheckLogin(name, kPwNew, dbDir), 0);
    // UpdateUser replaced the password, so the old one now fails with -2.
    QCOMPARE(db.CheckLogin(name, kPwAlice, dbDir), -2);
}

void TestUserDb::splitDirList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("dirs");

    QTest::newRow("empty list") << QString() << QStringList();
    QTest::newRow("one directory") << "/b/a$%^&" << QStringList{"/b/a"};
    QTest::newRow("three directories")
        << "/b/a$%^&/b/b$%^&/b/c$%^&" << QStringList{"/b/a", "/b/b", "/b/c"};
    // Duplicates are kept.
    QTest::newRow("same directory twice") << "/b/a$%^&/b/a$%^&" << QStringList{"/b/a", "/b/a"};
    // Only the exact sequence $%^& separates; reversed, it stays part of the directory name.
    QTest::newRow("separator in other order is text") << "/b/a&^%$$%^&" << QStringList{"/b/a&^%$"};
    // Empty items between separators are dropped, not returned as empty strings.
    QTest::newRow("stray empty item") << "$%^&/b/a$%^&$%^&" << QStringList{"/b/a"};
}

void TestUserDb::splitDirList()
{
    QFETCH(QString, list);
    QFETCH(QStringList, dirs);
    QCOMPARE(UserDb::SplitDirList(list), dirs);
}

void TestUserDb::threeDirectoriesReadBackAsThree()
{
    const QStringList dirs{QStringLiteral("/b/a"), QStringLiteral("/b/b b"),
                           QStringLiteral("/b/ć")};
    const QString list = UserDb::JoinDirList(dirs);
    // JoinDirList puts the separator after every directory, the last one included.
    QCOMPARE(list, QStringLiteral("/b/a$%^&/b/b b$%^&/b/ć$%^&"));
    AddUser(dbPath(), QStringLiteral("alice"), kPwAlice, list);
    UserDb db(dbPath());
    QString passwd;
    // Spaces and non-ASCII characters survive storing and splitting.
    QCOMPARE(UserDb::SplitDirList(db.GetUserDirs(QStringLiteral("alice"), passwd)), dirs);
}

void TestUserDb::updateUserStoresLongList()
{
    useAliceDatabase();
    QStringList dirs;
    for (int i = 0; i < 12; ++i)
        dirs << QStringLiteral("/home/alice/backup/number-%1").arg(i);
    const QString list = UserDb::JoinDirList(dirs);
    // Longer than the 200 characters the userinfo schema declares for dbDir; SQLite does not
    // enforce VARCHAR lengths, so the full list must come back.
    QVERIFY(list.size() > 200);

    UserDb db(dbPath());
    db.UpdateUser(QStringLiteral("alice"), kPwAlice, list);
    QString dbDir;
    QCOMPARE(db.CheckLogin(QStringLiteral("alice"), kPwAlice, dbDir), 0);
    QCOMPARE(dbDir, list);
    QCOMPARE(UserDb::SplitDirList(dbDir), dirs);
}

void TestUserDb::updateUserDirsKeepsStoredHash()
{
    useAliceDatabase();
    AddUser(dbPath(), QStringLiteral("bob"), kPwBob, QStringLiteral("/b/b$%^&"));
    // The hash before the update; UpdateUserDirs must leave it exactly as it was.
    const QString hash = StoredPasswd(dbPath(), QStringLiteral("alice"));

    UserDb db(dbPath());
    const QString list = QStringLiteral("/b/a$%^&/b/more$%^&");
    db.UpdateUserDirs(QStringLiteral("alice"), list);
    QString passwd;
    QCOMPARE(db.GetUserDirs(QStringLiteral("alice"), passwd), list);
    QCOMPARE(passwd, hash);
    // Only alice's row changes.
    QCOMPARE(db.GetUserDirs(QStringLiteral("bob"), passwd), QStringLiteral("/b/b$%^&"));
    QString dbDir;
    QCOMPARE(db.CheckLogin(QStringLiteral("alice"), kPwAlice, dbDir), 0);
}

void TestUserDb::getUserDirsForUnknownName()
{
    useAliceDatabase();
    UserDb db(dbPath());
    QString passwd = QStringLiteral("untouched");
    QVERIFY(db.GetUserDirs(QStringLiteral("bob"), passwd).isEmpty());
    QCOMPARE(passwd, QStringLiteral("untouched"));
}

void TestUserDb::passwordIsStoredAsHashOnly()
{
    useAliceDatabase();
    const QString stored = StoredPasswd(dbPath(), QStringLiteral("alice"));
    // Stored as an argon2id encoded hash string.
    QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
    QVERIFY(!stored.contains(kPwAlice));

    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(kPwAlice.toUtf8()));
    // Encoded hash strings are ASCII, so toLatin1 gives the bytes the file holds.
    QVERIFY(bytes.contains(stored.toLatin1()));
}

void TestUserDb::legacyPlainPasswordIsUpgraded()
{
    WriteLegacyDatabase(dbPath());
    UserDb db(dbPath());
    QString dbDir;
    // A wrong password still fills dbDir, as with hashed rows.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), kPwWrong, dbDir), -2);
    QCOMPARE(dbDir, QStringLiteral("/b/old$%^&"));
    // Plain stored passwords compare case-sensitively too.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), kPwLegacy.toUpper(), dbDir), -2);
    QString passwd;
    db.GetUserDirs(QStringLiteral("old"), passwd);
    QVERIFY(passwd == kPwLegacy); // a failed log-in changes nothing

    // The right plain password logs in and rewrites the row with its hash.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), kPwLegacy, dbDir), 0);
    db.GetUserDirs(QStringLiteral("old"), passwd);
    QVERIFY(passwd.startsWith(QStringLiteral("$argon2id$")));
    // After the upgrade, the same password is checked against the hash.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), kPwLegacy, dbDir), 0);
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), kPwWrong, dbDir), -2);
    // The stored hash is never taken as the password itself.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), passwd, dbDir), -2);

    db.GetUserDirs(QStringLiteral("other"), passwd);
    QVERIFY(passwd == kPwOther); // only the user who logged in was rewritten
    QCOMPARE(db.GetUserDirs(QStringLiteral("other"), passwd), QStringLiteral("/b/other$%^&"));
}

void TestUserDb::legacyPlainPasswordLikeAHash_data()
{
    QTest::addColumn<QString>("plain");
    // Row names only describe: QtTest prints them.
    QTest::newRow("bare prefix") << kPwLikeBarePrefix;
    QTest::newRow("argon2id prefix, no parameters") << kPwLikeArgon2id;
    QTest::newRow("argon2i parameters, no salt or hash") << kPwLikeArgon2i;
}

void TestUserDb::legacyPlainPasswordLikeAHash()
{
    QFETCH(QString, plain);

    // Stored as plain text, though it starts like an encoded hash.
    AddLegacyRow(dbPath(), QStringLiteral("old"), plain, QStringLiteral("/b/old$%^&"));
    UserDb db(dbPath());
    QString dbDir;
    // A wrong guess neither logs in nor changes the stored text.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), kPwWrong, dbDir), -2);
    QString passwd;
    db.GetUserDirs(QStringLiteral("old"), passwd);
    QVERIFY(passwd == plain);

    // Compared as the text it is, then replaced by its hash.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), plain, dbDir), 0);
    QCOMPARE(dbDir, QStringLiteral("/b/old$%^&"));
    db.GetUserDirs(QStringLiteral("old"), passwd);
    QVERIFY(passwd != plain);
    QVERIFY(passwd.startsWith(QStringLiteral("$argon2id$")));
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), plain, dbDir), 0);
    // The new hash itself is refused as a password.
    QCOMPARE(db.CheckLogin(QStringLiteral("old"), passwd, dbDir), -2);
}

void TestUserDb::nestedObjectsShareTheDefaultConnection()
{
    useAliceDatabase();
    {
        // The outer object keeps the default connection while the inner one is made.
        UserDb outer(dbPath());
        QString dbDir;
        QCOMPARE(outer.CheckLogin(QStringLiteral("alice"), kPwAlice, dbDir), 0);
        {
            // The inner object takes the connection over from the outer one.
            QTest::ignoreMessage(QtWarningMsg,
                                 "QSqlDatabasePrivate::removeDatabase: connection "
                                 "'qt_sql_default_connection' is still in use, all queries will "
                                 "cease to work.");
            // Its constructor removes the default connection while outer still holds it, which
            // makes Qt print the warning expected above; if that warning does not appear, the test
            // fails.
            UserDb inner(dbPath());
            QString passwd;
            // The inner object reads the same row the outer one logged in to.
            QCOMPARE(inner.GetUserDirs(QStringLiteral("alice"), passwd), dbDir);
        }
    }
    // Once both objects are gone, a new one opens the file and finds alice, so the nesting left
    // the file readable.
    UserDb after(dbPath());
    QVERIFY(after.UserExists(QStringLiteral("alice")));
}

QTEST_GUILESS_MAIN(TestUserDb)
#include "tst_userdb.moc"
