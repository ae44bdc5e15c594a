/*
 * Checks Platform's CD-ROM detection. IsCdRomMedium decides from a file system type and a device
 * name, and IsOnCdRom answers for a path, either through its own lookup or through a query set
 * with SetCdRomQuery.
 */
#include "platforminfo.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPlatformInfo : public QObject
{
    Q_OBJECT

private slots:
    void cdRomMedium_data();
    void cdRomMedium();
    void ordinaryFolderIsNoCdRom();
    void injectedQuery();
};

// A medium counts as a CD-ROM when its type is iso9660 or udf in any letter case, or when its
// device is an optical drive such as /dev/sr0, whatever the type.
void TestPlatformInfo::cdRomMedium_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("cdRom");

    QTest::newRow("iso9660") << QByteArray("iso9660") << QByteArray("/dev/loop0") << true;
    QTest::newRow("udf") << QByteArray("udf") << QByteArray("/dev/loop1") << true;
    QTest::newRow("UDF in capitals") << QByteArray("UDF") << QByteArray("/dev/sdb") << true;
    QTest::newRow("optical drive device") << QByteArray("ext4") << QByteArray("/dev/sr0") << true;
    QTest::newRow("fixed disk") << QByteArray("ext4") << QByteArray("/dev/sda1") << false;
    QTest::newRow("removable stick") << QByteArray("vfat") << QByteArray("/dev/sdc1") << false;
    QTest::newRow("network share") << QByteArray("nfs4") << QByteArray("server:/srv") << false;
    QTest::newRow("memory") << QByteArray("tmpfs") << QByteArray("tmpfs") << false;
}

void TestPlatformInfo::cdRomMedium()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, device);
    QFETCH(bool, cdRom);
    QCOMPARE(Platform::IsCdRomMedium(type, device), cdRom);
}

void TestPlatformInfo::ordinaryFolderIsNoCdRom()
{
    QTemporaryDir dir;
    QVERIFY(!Platform::IsOnCdRom(dir.path()));
}

void TestPlatformInfo::injectedQuery()
{
    // The injected function decides alone, so only "/media/cd" answers true.
    Platform::SetCdRomQuery([](const QString &path) { return path == QLatin1String("/media/cd"); });
    QVERIFY(Platform::IsOnCdRom(QStringLiteral("/media/cd")));
    QVERIFY(!Platform::IsOnCdRom(QStringLiteral("/home")));
    // Once an empty function is set, the same path is no longer reported as a CD-ROM.
    Platform::SetCdRomQuery({});
    QVERIFY(!Platform::IsOnCdRom(QStringLiteral("/media/cd")));
}

QTEST_GUILESS_MAIN(TestPlatformInfo)
#include "tst_platforminfo.moc"
