/*
 * Tests DeploymentSettings, which reads two cipher keys and a status text from an INI-style file
 * and otherwise keeps built-in defaults. A table of file contents covers good loads, where both
 * keys are compared in hex, and broken keys, where Load must return false and errorString must
 * name the bad setting. Other tests check the defaults before any load, check that a failed load
 * applies none of the file's values, and check how DefaultPath is chosen from an environment
 * variable.
 */
#include "deploymentsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDeploymentSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsBeforeLoad();
    void load_data();
    void load();
    void failedLoadKeepsDefaults();
    void defaultPath();
};

namespace {

// Expected hex form of the built-in data and field keys. Any good load that leaves a key out must
// still report these.
const QByteArray kDefaultData = "56726c2e44617461";
const QByteArray kDefaultField = "56726c2e4669656c644b6579";

// Writes the content to deployment.ini in dir and returns its path, or an empty path on failure so
// that the caller's isEmpty check stops the test.
QString Write(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("deployment.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

} // namespace

void TestDeploymentSettings::defaultsBeforeLoad()
{
    const DeploymentSettings settings;
    // Before Load, the settings hold the built-in keys and no status text.
    QCOMPARE(settings.dataKey(), QByteArray("Vrl.Data"));
    QCOMPARE(settings.fieldKey(), QByteArray("Vrl.FieldKey"));
    QCOMPARE(settings.statusText(), QString());
    QCOMPARE(CipherKeys::Defaults().dataKey().toHex(), kDefaultData);
    QCOMPARE(CipherKeys::Defaults().fieldKey().toHex(), kDefaultField);
}

void TestDeploymentSettings::load_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorNames");
    QTest::addColumn<QByteArray>("dataKey");  // hex expected after a good load
    QTest::addColumn<QByteArray>("fieldKey"); // hex expected after a good load
    QTest::addColumn<QString>("statusText");

    // Valid keys are 8 bytes (16 hex digits) for dataKey and 12 bytes (24 digits) for fieldKey,
    // with no zero byte in either.
    const QByteArray goodData = "0102030405060708";
    const QByteArray goodField = "a1a2a3a4a5a6a7a8a9aaabac";

    // A missing or empty file is not an error: Load succeeds and the defaults stay.
    QTest::newRow("missing file") << false << QByteArray() << true << QString() << kDefaultData
                                  << kDefaultField << QString();
    QTest::newRow("empty file") << true << QByteArray() << true << QString() << kDefaultData
                                << kDefaultField << QString();
    QTest::newRow("both keys and status")
        << true
        << "[cipher]\ndataKey=" + goodData + "\nfieldKey=" + goodField +
               "\n[window]\nstatusText=Backup station 3\n"
        << true << QString() << goodData << goodField << QStringLiteral("Backup station 3");
    // Upper-case hex is accepted, and toHex returns lower case, so the expected value is written
    // in lower case.
    QTest::newRow("upper-case digits")
        << true << QByteArray("[cipher]\ndataKey=ABCDEF0102030405\n") << true << QString()
        << QByteArray("abcdef0102030405") << kDefaultField << QString();
    // Text after ';' is dropped together with the blanks before it, and an empty statusText gives
    // an empty string.
    QTest::newRow("trailing comments")
        << true
        << QByteArray("[cipher]\n"
                      "dataKey=0102030405060708            ; 8 bytes, hexadecimal, no zero byte\n"
                      "fieldKey=a1a2a3a4a5a6a7a8a9aaabac   ; 12 bytes, hexadecimal, no zero byte\n"
                      "[window]\nstatusText=\n")
        << true << QString() << goodData << goodField << QString();
    // Each key falls back to its default on its own when it is absent.
    QTest::newRow("missing dataKey") << true << "[cipher]\nfieldKey=" + goodField + "\n"
                                     << true << QString() << kDefaultData << goodField << QString();
    QTest::newRow("missing fieldKey")
        << true << "[cipher]\ndataKey=" + goodData + "\n"
        << true << QString() << goodData << kDefaultField << QString();
    QTest::newRow("chinese status text")
        << true << QStringLiteral("[window]\nstatusText=数据备份中心\n").toUtf8() << true
        << QString() << kDefaultData << kDefaultField << QStringLiteral("数据备份中心");
    // A comma stays part of the value instead of splitting it.
    QTest::newRow("status text with comma")
        << true << QByteArray("[window]\nstatusText=Site A, room 2\n") << true << QString()
        << kDefaultData << kDefaultField << QStringLiteral("Site A, room 2");

    // Each broken row expects Load to fail with the setting's name in errorString. Its key columns
    // stay empty because the test returns before reading them.
    const auto broken = [&](const char *name, const QByteArray &content, const char *setting) {
        QTest::newRow(name) << true << content << false << QString::fromLatin1(setting)
                            << QByteArray() << QByteArray() << QString();
    };
    broken("dataKey too short", "[cipher]\ndataKey=01020304050607\n", "dataKey");
    broken("dataKey too long", "[cipher]\ndataKey=010203040506070809\n", "dataKey");
    // Length is checked per key: 12 bytes is right for fieldKey but wrong for dataKey.
    broken("dataKey of 12 bytes", "[cipher]\ndataKey=" + goodField + "\n", "dataKey");
    broken("dataKey empty", "[cipher]\ndataKey=\n", "dataKey");
    // A zero byte anywhere makes the key invalid, as with the 00 between 04 and 06 here.
    broken("dataKey zero byte", "[cipher]\ndataKey=0102030400060708\n", "dataKey");
    broken("dataKey not hex", "[cipher]\ndataKey=01020304050607xy\n", "dataKey");
    broken("dataKey odd digits", "[cipher]\ndataKey=010203040506070\n", "dataKey");
    broken("dataKey with comma", "[cipher]\ndataKey=01020304,05060708\n", "dataKey");
    broken("dataKey with blank inside", "[cipher]\ndataKey=01020304 05060708\n", "dataKey");
    broken("fieldKey of 8 bytes", "[cipher]\nfieldKey=" + goodData + "\n", "fieldKey");
    broken("fieldKey zero byte", "[cipher]\nfieldKey=a1a2a3a4a5a6a7a8a9aa00ac\n", "fieldKey");
    broken("fieldKey not hex", "[cipher]\nfieldKey=g1a2a3a4a5a6a7a8a9aaabac\n", "fieldKey");
    broken("fieldKey odd digits", "[cipher]\nfieldKey=a1a2a3a4a5a6a7a8a9aaaba\n", "fieldKey");
    // A good dataKey does not save the load; the broken fieldKey still fails it and is the setting
    // named.
    broken("good dataKey, broken fieldKey", "[cipher]\ndataKey=" + goodData + "\nfieldKey=00\n",
           "fieldKey");
}

void TestDeploymentSettings::load()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, errorNames);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path =
        fileExists ? Write(dir, content) : dir.filePath(QStringLiteral("deployment.ini"));
    QVERIFY(!path.isEmpty());

    DeploymentSettings settings;
    QCOMPARE(settings.Load(path), ok);
    if (!ok) {
        // On failure, QVERIFY2 prints the actual errorString so the mismatch can be seen.
        QVERIFY2(settings.errorString().contains(errorNames), qPrintable(settings.errorString()));
        return;
    }
    QFETCH(QByteArray, dataKey);
    QFETCH(QByteArray, fieldKey);
    QFETCH(QString, statusText);
    QCOMPARE(settings.errorString(), QString());
    QCOMPARE(settings.dataKey().toHex(), dataKey);
    QCOMPARE(settings.fieldKey().toHex(), fieldKey);
    QCOMPARE(settings.statusText(), statusText);
}

void TestDeploymentSettings::failedLoadKeepsDefaults()
{
    QTemporaryDir dir;
    const QString path =
        Write(dir, "[cipher]\ndataKey=0102030405060708\nfieldKey=zz\n[window]\nstatusText=x\n");
    DeploymentSettings settings;
    QVERIFY(!settings.Load(path));
    QCOMPARE(settings.dataKey(), QByteArray("Vrl.Data"));
    QCOMPARE(settings.fieldKey(), QByteArray("Vrl.FieldKey"));
    QCOMPARE(settings.statusText(), QString());
}

void TestDeploymentSettings::defaultPath()
{
    // The variable is saved and put back afterwards, so the process environment is left as it was
    // found; a variable that was not set stays unset.
    const QByteArray saved = qgetenv("TOLVA_DEPLOYMENT");
    qputenv("TOLVA_DEPLOYMENT", "/etc/tolva/site.ini");
    QCOMPARE(DeploymentSettings::DefaultPath(), QStringLiteral("/etc/tolva/site.ini"));
    qunsetenv("TOLVA_DEPLOYMENT");
    // Without the variable, the default is deployment.ini beside the executable.
    QCOMPARE(DeploymentSettings::DefaultPath(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.ini"));
    if (!saved.isNull())
        qputenv("TOLVA_DEPLOYMENT", saved);
}

QTEST_GUILESS_MAIN(TestDeploymentSettings)
#include "tst_deploymentsettings.moc"
