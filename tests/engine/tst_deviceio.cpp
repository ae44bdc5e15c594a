#include "deviceio.h"

#include <QTest>

#include <cerrno>
#include <cstring>

class TestDeviceIo : public QObject
{
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
};

void TestDeviceIo::reasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason"); // empty: the text goes alone
    const QString full = QStringLiteral("磁盘空间不足");
    const QString denied = QStringLiteral("没有权限");
    const QString handles = QStringLiteral("打开的文件过多");
    QTest::newRow("ENOSPC") << ENOSPC << full;
    QTest::newRow("EDQUOT") << EDQUOT << full;
    QTest::newRow("EACCES") << EACCES << denied;
    QTest::newRow("EPERM") << EPERM << denied;
    QTest::newRow("EROFS") << EROFS << QStringLiteral("磁盘为只读");
    QTest::newRow("EMFILE") << EMFILE << handles;
    QTest::newRow("ENFILE") << ENFILE << handles;
    QTest::newRow("EFBIG") << EFBIG << QStringLiteral("文件过大");
    QTest::newRow("EIO") << EIO << QStringLiteral("读写错误");
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << QStringLiteral("名称过长");
    // Any other in the system's own words.
    QTest::newRow("ENOTDIR, any other")
        << ENOTDIR << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    QTest::newRow("no system call failed") << 0 << QString();
}

// What the user reads after a failed job's text: the common reasons in the
// program's words, in full-width brackets; nothing when no call failed.
void TestDeviceIo::reasons()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    const QString text = QStringLiteral("无法写入备份文件：/home/u/EncriptDir/a.ENC");
    if (error != 0) {
        QCOMPARE(DeviceIo::ReasonText(error), reason);
        QVERIFY(!reason.isEmpty());
    }
    QCOMPARE(DeviceIo::WithReason(text, error),
             reason.isEmpty() ? text : text + QStringLiteral("（") + reason + QStringLiteral("）"));
}

QTEST_GUILESS_MAIN(TestDeviceIo)
#include "tst_deviceio.moc"
