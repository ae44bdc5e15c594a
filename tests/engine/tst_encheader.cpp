/*
 * Tests the container header (EncHeader), the per-file entry (EncFileEntry) and the helpers around
 * them. A header made by CreateEncHeader is in plain form. ToStored enciphers its records into a
 * second EncHeader, and DecipherInPlace turns that stored form back into the plain one. Fields sit
 * at fixed byte offsets: some hold text as it is, others hold length-prefixed records read back
 * with DecryptRecord. Other tests check reading a container's password from a file, choosing a
 * free .BLC name in a directory, and listing files recursively.
 */
#include "descipher.h"
#include "encheader.h"
#include "gbktext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

using Field = EncHeader::Field;

// Casting to unsigned char first keeps bytes of 0x80 and above from being sign-extended into the
// upper bits.
quint32 Le32(const char *bytes, int offset)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes + offset);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

void PutLe32(char *bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Checks the half-open range [from, to).
bool AllZero(const char *bytes, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// The text of the record at the start of a field, or a null array when the
// record is refused. The length prefix must agree with the text.
QByteArray RecordText(const char *bytes, int offset, int width)
{
    // The output gets one byte more than the field for the terminator. The text is cut at its
    // first zero byte, so the prefix check also rejects a record whose text holds a zero before
    // its stated end.
    QByteArray out(width + 1, '\0');
    if (!DecryptRecord(bytes + offset, out.data(), nullptr, width, width + 1))
        return QByteArray();
    const QByteArray text(out.constData());
    if (Le32(bytes, offset) != quint32(text.size()))
        return QByteArray();
    return text;
}

// A text with no GBK form gives a null array, which then fails any comparison with real bytes.
QByteArray Gbk(const QString &text)
{
    bool ok = false;
    const QByteArray bytes = GbkText::Encode(text, &ok);
    return ok ? bytes : QByteArray();
}

// A fixed time and the Chinese locale make the time field reproducible, including its weekday
// name.
const QDateTime kMay1st(QDate(2024, 5, 1), QTime(9, 30, 0));
const QLocale kChinese(QLocale::Chinese, QLocale::China);

// The arguments 1 and 128 show up as the values at offsets 328 and 332 (see paramBDiv8).
std::unique_ptr<EncHeader> FixedHeader(const QString &baseDir = QStringLiteral("C:/data"))
{
    return CreateEncHeader(baseDir, QStringLiteral("C:/EncriptDir/备份.ENC"), 1, 128, kMay1st,
                           kChinese);
}

// A container file holding only the stored header with the given password.
bool WriteContainer(const QString &path, const QByteArray &passwd, int keepBytes = EncHeader::Size)
{
    // The file holds the stored form, and keepBytes cuts it short to imitate a truncated
    // container. A short write counts as failure.
    auto header = FixedHeader();
    if (!header || !header->setFieldText(Field::Passwd, passwd))
        return false;
    EncHeader stored;
    if (!header->ToStored(&stored))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(stored.toByteArray().left(keepBytes)) == keepBytes;
}

bool Touch(const QString &path)
{
    // Opening for writing creates an empty file, or truncates an existing one.
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestEncHeader : public QObject
{
    Q_OBJECT

private slots:
    void gbkEncode_data();
    void gbkEncode();
    void headerLayout();
    void paramBDiv8_data();
    void paramBDiv8();
    void storedRoundTrip();
    void entryLayout();
    void entryBlocks_data();
    void entryBlocks();
    void blocksInconsistent_data();
    void blocksInconsistent();
    void signatures_data();
    void signatures();
    void readEncPasswordFailures_data();
    void readEncPasswordFailures();
    void passwordRoundTrip_data();
    void passwordRoundTrip();
    void fieldLimits_data();
    void fieldLimits();
    void createRefuses_data();
    void createRefuses();
    void baseDirRules_data();
    void baseDirRules();
    void entryPathLimits_data();
    void entryPathLimits();
    void damagedRecords_data();
    void damagedRecords();
    void chooseBlcName_data();
    void chooseBlcName();
    void chooseBlcNameWithoutHeader();
    void chooseBlcNameAllTaken();
    void listFilesRecursive();
    void listFilesRecursiveFile();
    void listFilesRecursiveLoop();
};

void TestEncHeader::gbkEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("C:/data/a.txt") << true
                           << QByteArray("C:/data/a.txt");
    QTest::newRow("chinese") << QStringLiteral("周三") << true << QByteArray::fromHex("d6dcc8fd");
    QTest::newRow("hangul") << QStringLiteral("한") << false << QByteArray();
    QTest::newRow("emoji") << QStringLiteral("a😀") << false << QByteArray();
}

// encoded starts as the opposite of the expected flag, so the test passes only if Encode actually
// sets it.
void TestEncHeader::gbkEncode()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    QVERIFY(GbkText::Available());
    bool encoded = !ok;
    const QByteArray gbk = GbkText::Encode(text, &encoded);
    QCOMPARE(encoded, ok);
    if (ok) {
        QCOMPARE(gbk, bytes);
        QCOMPARE(GbkText::Decode(gbk), text);
    }
}

// ToStored leaves the user name at offset 20 and the time at 740 as plain text. The password, base
// dir and container path records are enciphered, and RecordText reads them back. The base dir
// gains a trailing slash.
void TestEncHeader::headerLayout()
{
    auto header = FixedHeader();
    QVERIFY(header);
    header->setFileCount(3);
    QVERIFY(header->setFieldText(Field::UserName, "admin"));
    QVERIFY(header->setFieldText(Field::Passwd, Gbk(QStringLiteral("密码pw"))));
    EncHeader stored;
    QVERIFY(header->ToStored(&stored));
    const char *b = stored.data();

    QCOMPARE(QByteArray(b, 9), QByteArray::fromHex("200303161109761900"));
    QVERIFY(AllZero(b, 9, 12));
    QCOMPARE(Le32(b, 12), 0x30040602u);
    QCOMPARE(Le32(b, 16), 222u);
    QCOMPARE(QByteArray(b + 20, 5), QByteArray("admin"));
    QVERIFY(AllZero(b, 25, 60));
    QCOMPARE(RecordText(b, 60, 256), Gbk(QStringLiteral("密码pw")));
    QVERIFY(AllZero(b, 60 + 4 + 6, 316));
    QCOMPARE(Le32(b, 316), 8u);
    QCOMPARE(QByteArray(b + 320, 8), QByteArray::fromHex("3121110145350900"));
    QCOMPARE(Le32(b, 328), 1u);
    QCOMPARE(Le32(b, 332), 128u);
    QCOMPARE(Le32(b, 336), 3u);
    QCOMPARE(RecordText(b, 340, 200), QByteArray("C:/data/"));
    QVERIFY(AllZero(b, 340 + 4 + 8, 540));
    const QByteArray encPath = Gbk(QStringLiteral("C:/EncriptDir/备份.ENC"));
    QCOMPARE(RecordText(b, 540, 200), encPath);
    QVERIFY(AllZero(b, 540 + 4 + encPath.size(), 740));
    const QByteArray time = Gbk(QStringLiteral("2024-05-01 09:30:00 周三"));
    // The time text is 19 ASCII characters, a space and two Chinese characters of 2 GBK bytes
    // each: 19 + 1 + 4 = 24 bytes.
    QCOMPARE(time.size(), 24);
    QCOMPARE(QByteArray(b + 740, 24), time);
    QVERIFY(AllZero(b, 740 + 24, 792));
    QCOMPARE(Le32(b, 792), 16u);
    QCOMPARE(QByteArray(b + 796, 4), QByteArray::fromHex("16171800"));

    // The records are enciphered: the plain text appears nowhere in them.
    QVERIFY(!stored.toByteArray().contains("C:/data/"));
    // CreateTimeText gives the date and time with the trailing space, without the weekday.
    QCOMPARE(stored.CreateTimeText(), QStringLiteral("2024-05-01 09:30:00 "));
}

// The stored value is paramB divided by 8 with the remainder dropped: 100 gives 12 and 7 gives 0.
void TestEncHeader::paramBDiv8_data()
{
    QTest::addColumn<int>("paramB");
    QTest::addColumn<quint32>("div8");
    QTest::newRow("128") << 128 << 16u;
    QTest::newRow("not a multiple of 8") << 100 << 12u;
    QTest::newRow("below 8") << 7 << 0u;
}

void TestEncHeader::paramBDiv8()
{
    QFETCH(int, paramB);
    QFETCH(quint32, div8);
    // No time or locale is given here; the test reads only the numbers from the plain form.
    auto header = CreateEncHeader(QStringLiteral("D:/"), QStringLiteral("D:/x.ENC"), 5, paramB);
    QVERIFY(header);
    QCOMPARE(Le32(header->data(), 328), 5u);
    QCOMPARE(Le32(header->data(), 332), quint32(paramB));
    QCOMPARE(Le32(header->data(), 792), div8);
}

void TestEncHeader::storedRoundTrip()
{
    auto header = FixedHeader();
    QVERIFY(header);
    header->setFileCount(2);
    QVERIFY(header->setFieldText(Field::Passwd, "secret"));
    EncHeader stored;
    QVERIFY(header->ToStored(&stored));
    // Only the stored form is enciphered, so it differs from the plain one.
    QVERIFY(stored.toByteArray() != header->toByteArray());
    // The reader's view of the stored form is the plain form, byte for byte.
    QVERIFY(stored.DecipherInPlace());
    QCOMPARE(stored.toByteArray(), header->toByteArray());
}

// A new entry is 420 zero bytes. The source path record is at 0 and the base dir record at 200,
// each 200 bytes wide, and the size fields start at 400. The base dir is stored as given, with no
// slash added.
void TestEncHeader::entryLayout()
{
    auto entry = NewEncFileEntry();
    QVERIFY(entry);
    QCOMPARE(entry->toByteArray(), QByteArray(420, '\0'));
    const QByteArray src = Gbk(QStringLiteral("C:/data/文档/a.txt"));
    QVERIFY(entry->setSrcPath(src));
    QVERIFY(entry->setBaseDir("C:/data"));
    entry->setFileSize(1025024);
    const char *b = entry->data();
    QCOMPARE(RecordText(b, 0, 200), src);
    QVERIFY(AllZero(b, 4 + src.size(), 200));
    QCOMPARE(RecordText(b, 200, 200), QByteArray("C:/data"));
    QVERIFY(AllZero(b, 200 + 4 + 7, 400));
    QByteArray text;
    QVERIFY(entry->srcPath(&text));
    QCOMPARE(text, src);
    QVERIFY(entry->baseDir(&text));
    QCOMPARE(text, QByteArray("C:/data"));
}

// The rows show 1024-byte blocks up to 1,025,023 bytes and 32768-byte blocks from 1,025,024. The
// count rounds up and the remainder is the size modulo the block size. For example, 1,025,024 = 31
// * 32768 + 9216, so 32 blocks with 9216 left over.
void TestEncHeader::entryBlocks_data()
{
    QTest::addColumn<quint32>("size");
    QTest::addColumn<qint32>("blockSize");
    QTest::addColumn<qint32>("blockCount");
    QTest::addColumn<qint32>("remainder");
    QTest::newRow("empty") << 0u << 1024 << 0 << 0;
    QTest::newRow("1 byte") << 1u << 1024 << 1 << 1;
    QTest::newRow("1024 bytes") << 1024u << 1024 << 1 << 0;
    QTest::newRow("1,025,023 bytes") << 1025023u << 1024 << 1001 << 1023;
    QTest::newRow("1,025,024 bytes") << 1025024u << 32768 << 32 << 9216;
    QTest::newRow("100 MiB") << 104857600u << 32768 << 3200 << 0;
}

void TestEncHeader::entryBlocks()
{
    QFETCH(quint32, size);
    QFETCH(qint32, blockSize);
    QFETCH(qint32, blockCount);
    QFETCH(qint32, remainder);
    auto entry = NewEncFileEntry();
    entry->setFileSize(size);
    const char *b = entry->data();
    QCOMPARE(Le32(b, 400), size);
    QCOMPARE(Le32(b, 404), 0u);
    QCOMPARE(qint32(Le32(b, 408)), blockSize);
    QCOMPARE(qint32(Le32(b, 412)), blockCount);
    QCOMPARE(qint32(Le32(b, 416)), remainder);
    QCOMPARE(entry->fileSize(), size);
    QCOMPARE(entry->blockSize(), blockSize);
    QCOMPARE(entry->blockCount(), blockCount);
    QCOMPARE(entry->remainder(), remainder);
    QVERIFY(entry->BlocksConsistent());
}

// The entry is set up for 1000 bytes: one 1024-byte block with 1000 left over. Each row overwrites
// one field so that it no longer agrees with the others. A size of 1500, for instance, needs two
// blocks but the count still says one.
void TestEncHeader::blocksInconsistent_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("value");
    QTest::newRow("block size") << 408 << 32768u;
    QTest::newRow("block count") << 412 << 2u;
    QTest::newRow("remainder") << 416 << 0u;
    QTest::newRow("negative block count") << 412 << 0xFFFFFFFFu;
    QTest::newRow("size") << 400 << 1500u;
}

void TestEncHeader::blocksInconsistent()
{
    QFETCH(int, offset);
    QFETCH(quint32, value);
    auto entry = NewEncFileEntry();
    entry->setFileSize(1000);
    PutLe32(entry->data(), offset, value);
    QVERIFY(!entry->BlocksConsistent());
}

// Each row puts one byte at one offset. Letter case is ignored at offsets 6 and 324. Bytes 8 and
// 327 must stay zero, and a zero at 3 or 320 cuts a signature short. Byte 12 lies outside both
// signatures, so changing it still matches.
void TestEncHeader::signatures_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<char>("byte");
    QTest::addColumn<bool>("match");
    QTest::newRow("intact") << 10 << char(0) << true;
    QTest::newRow("V for v") << 6 << char(0x56) << true;
    QTest::newRow("e for E") << 324 << char(0x65) << true;
    QTest::newRow("byte 8 not zero") << 8 << char(0x01) << false;
    QTest::newRow("byte 327 not zero") << 327 << char(0x01) << false;
    QTest::newRow("first signature cut short") << 3 << char(0) << false;
    QTest::newRow("second signature cut short") << 320 << char(0) << false;
    QTest::newRow("first signature byte changed") << 0 << char(0x21) << false;
    QTest::newRow("second signature byte changed") << 326 << char(0x0A) << false;
    QTest::newRow("high byte") << 7 << char(0x99) << false;
    QTest::newRow("rest of header ignored") << 12 << char(0x7F) << true;
}

void TestEncHeader::signatures()
{
    QFETCH(int, offset);
    QFETCH(char, byte);
    QFETCH(bool, match);
    auto header = FixedHeader();
    QVERIFY(header);
    header->data()[offset] = byte;
    QCOMPARE(header->SignaturesMatch(), match);
}

void TestEncHeader::readEncPasswordFailures_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("create");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("empty file") << QByteArray() << true;
    // The 960-byte text file is longer than a header, but its signatures do not match. Every row
    // must give an empty password.
    QTest::newRow("text file") << QByteArray("not a container\n").repeated(60) << true;
    QTest::newRow("short text file") << QByteArray("abc") << true;
}

void TestEncHeader::readEncPasswordFailures()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, create);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.ENC"));
    if (create) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }
    QCOMPARE(ReadEncPassword(path), QString());
}

void TestEncHeader::passwordRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("keepBytes");
    QTest::addColumn<QString>("expected");
    const QString p199(199, QLatin1Char('p'));
    const QString chinese = QStringLiteral("密码測試abc");
    // The rows use 99 two-byte characters plus 'x', so 199 GBK bytes, the most a password may
    // hold.
    const QString chinese199 = QString(99, QChar(0x5BC6)) + QLatin1Char('x');
    QTest::newRow("199 bytes") << p199 << 800 << p199;
    QTest::newRow("chinese") << chinese << 800 << chinese;
    QTest::newRow("199 bytes chinese") << chinese199 << 800 << chinese199;
    QTest::newRow("empty") << QString() << 800 << QString();
    // A short file is read as far as it goes; the rest counts as zero.
    QTest::newRow("file ends after second signature") << chinese << 328 << chinese;
    // Cutting the file at 328 bytes keeps the second signature whole, which is enough to read the
    // password. Cutting at 324 breaks the signature, so the password reads as empty.
    QTest::newRow("file ends inside second signature") << chinese << 324 << QString();
}

void TestEncHeader::passwordRoundTrip()
{
    QFETCH(QString, password);
    QFETCH(int, keepBytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.ENC"));
    QVERIFY(WriteContainer(path, Gbk(password), keepBytes));
    QCOMPARE(ReadEncPassword(path), expected);
}

void TestEncHeader::fieldLimits_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    // The rows show the limits: user name 39 bytes, password 199, base dir 196, container path
    // 196, time 50. A password of 100 two-byte characters is 200 bytes and is refused. A zero byte
    // inside any text is refused too.
    QTest::newRow("user name 39") << Field::UserName << QByteArray(39, 'u') << true;
    QTest::newRow("user name 40") << Field::UserName << QByteArray(40, 'u') << false;
    QTest::newRow("password 199") << Field::Passwd << QByteArray(199, 'p') << true;
    QTest::newRow("password 200") << Field::Passwd << QByteArray(200, 'p') << false;
    QTest::newRow("password 200 chinese")
        << Field::Passwd << Gbk(QString(100, QChar(0x5BC6))) << false;
    QTest::newRow("base dir 196") << Field::BaseDir << QByteArray(196, 'b') << true;
    QTest::newRow("base dir 197") << Field::BaseDir << QByteArray(197, 'b') << false;
    QTest::newRow("container path 196") << Field::EncPath << QByteArray(196, 'e') << true;
    QTest::newRow("container path 197") << Field::EncPath << QByteArray(197, 'e') << false;
    QTest::newRow("time 50") << Field::CreateTime << QByteArray(50, 't') << true;
    QTest::newRow("time 51") << Field::CreateTime << QByteArray(51, 't') << false;
    QTest::newRow("zero byte inside") << Field::UserName << QByteArray("ab\0cd", 5) << false;
}

void TestEncHeader::fieldLimits()
{
    QFETCH(Field, field);
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    auto header = FixedHeader();
    QVERIFY(header);
    const QByteArray before = header->toByteArray();
    QCOMPARE(header->setFieldText(field, text), accepted);
    // A refused text leaves the whole header unchanged.
    if (!accepted) {
        QCOMPARE(header->toByteArray(), before);
        return;
    }
    QCOMPARE(header->fieldText(field), text);
    // Nothing beyond the field changed.
    const QByteArray after = header->toByteArray();
    const int from = EncHeader::FieldOffset(field);
    const int to = from + EncHeader::FieldWidth(field);
    // An accepted text may change only the bytes from the field's offset to its offset plus width.
    QCOMPARE(after.left(from), before.left(from));
    QCOMPARE(after.mid(to), before.mid(to));
    if (field == Field::Passwd) {
        // The password is also read back after a round trip through the stored form, because it is
        // kept in an enciphered record.
        EncHeader stored;
        QVERIFY(header->ToStored(&stored));
        QVERIFY(stored.DecipherInPlace());
        QCOMPARE(stored.fieldText(field), text);
    }
}

void TestEncHeader::createRefuses_data()
{
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<QString>("encPath");
    QTest::addColumn<bool>("built");
    const QString path = QStringLiteral("D:/x.ENC");
    QTest::newRow("empty base dir") << QString() << path << false;
    QTest::newRow("empty container path") << QStringLiteral("D:/") << QString() << false;
    // The base dir gains a slash when it lacks one. "D:" plus 193 letters is 195 bytes, 196 with
    // the slash, and is accepted; 194 letters would reach 197 and is refused. The Chinese row is 3
    // + 96 * 2 + 1 = 196 bytes.
    QTest::newRow("base dir 195 plus slash")
        << QStringLiteral("D:") + QString(193, QLatin1Char('b')) << path << true;
    QTest::newRow("base dir 196 plus slash")
        << QStringLiteral("D:") + QString(194, QLatin1Char('b')) << path << false;
    QTest::newRow("base dir 196 with slash")
        << QStringLiteral("D:") + QString(193, QLatin1Char('b')) + QLatin1Char('/') << path << true;
    QTest::newRow("chinese base dir 196 with slash")
        << QStringLiteral("D:/") + QString(96, QChar(0x6587)) + QLatin1Char('/') << path << true;
    QTest::newRow("container path 196")
        << QStringLiteral("D:/") << QString(196, QLatin1Char('e')) << true;
    QTest::newRow("container path 197")
        << QStringLiteral("D:/") << QString(197, QLatin1Char('e')) << false;
    QTest::newRow("base dir without gbk form") << QStringLiteral("D:/한") << path << false;
    QTest::newRow("container path without gbk form")
        << QStringLiteral("D:/") << QStringLiteral("D:/😀.ENC") << false;
}

void TestEncHeader::createRefuses()
{
    QFETCH(QString, baseDir);
    QFETCH(QString, encPath);
    QFETCH(bool, built);
    auto header = CreateEncHeader(baseDir, encPath, 1, 128);
    // A null header means CreateEncHeader refused its input. A header it built must also convert
    // to stored form.
    QCOMPARE(bool(header), built);
    if (built) {
        EncHeader stored;
        QVERIFY(header->ToStored(&stored));
    }
}

void TestEncHeader::baseDirRules_data()
{
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<QByteArray>("headerText");
    QTest::newRow("C:/data") << QStringLiteral("C:/data") << QByteArray("C:/data/");
    QTest::newRow("D:/") << QStringLiteral("D:/") << QByteArray("D:/");
}

// The header adds a slash to "C:/data" but leaves "D:/" as it is. The entry's base dir stays
// exactly as given.
void TestEncHeader::baseDirRules()
{
    QFETCH(QString, baseDir);
    QFETCH(QByteArray, headerText);
    auto header = FixedHeader(baseDir);
    QVERIFY(header);
    EncHeader stored;
    QVERIFY(header->ToStored(&stored));
    QCOMPARE(RecordText(stored.data(), 340, 200), headerText);
    auto entry = NewEncFileEntry();
    QVERIFY(entry->setBaseDir(Gbk(baseDir)));
    QCOMPARE(RecordText(entry->data(), 200, 200), Gbk(baseDir));
}

void TestEncHeader::entryPathLimits_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("accepted");
    // An entry path is limited to 196 bytes, the 200-byte field minus its 4-byte prefix.
    QTest::newRow("196") << QByteArray(196, 's') << true;
    QTest::newRow("197") << QByteArray(197, 's') << false;
    QTest::newRow("zero byte inside") << QByteArray("a\0b", 3) << false;
}

void TestEncHeader::entryPathLimits()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, accepted);
    EncFileEntry entry;
    QCOMPARE(entry.setSrcPath(path), accepted);
    QCOMPARE(entry.setBaseDir(path), accepted);
    if (!accepted) {
        // A refused path leaves the entry all zero, so the earlier setSrcPath refusal also wrote
        // nothing.
        QCOMPARE(entry.toByteArray(), QByteArray(420, '\0'));
        return;
    }
    QByteArray text;
    QVERIFY(entry.srcPath(&text));
    QCOMPARE(text, path);
    QVERIFY(entry.baseDir(&text));
    QCOMPARE(text, path);
}

void TestEncHeader::damagedRecords_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("length");
    // Each prefix is impossible for its field: negative, 253 (one more than the 252 the 256-byte
    // password field holds), 197 (one more than 196), and the most negative value.
    QTest::newRow("negative password") << 60 << 0xFFFFFFFFu;
    QTest::newRow("password beyond field") << 60 << 253u;
    QTest::newRow("base dir beyond field") << 340 << 197u;
    QTest::newRow("container path beyond field") << 540 << 0x80000000u;
}

void TestEncHeader::damagedRecords()
{
    QFETCH(int, offset);
    QFETCH(quint32, length);
    auto header = FixedHeader();
    QVERIFY(header);
    QVERIFY(header->setFieldText(Field::Passwd, "secret"));
    EncHeader stored;
    QVERIFY(header->ToStored(&stored));
    PutLe32(stored.data(), offset, length);
    const QByteArray damaged = stored.toByteArray();
    // DecipherInPlace refuses the damaged header and leaves its bytes as they were, damaged
    // records included.
    QVERIFY(!stored.DecipherInPlace());
    QCOMPARE(stored.toByteArray(), damaged);

    // A file holding a damaged password record must give an empty password.
    if (offset == 60) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("d.ENC")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), qint64(EncHeader::Size));
        file.close();
        QCOMPARE(ReadEncPassword(file.fileName()), QString());
    }

    EncFileEntry entry;
    QVERIFY(entry.setSrcPath("C:/a"));
    // The entry rejects the same bad prefix in its source path record.
    PutLe32(entry.data(), 0, length);
    QByteArray text;
    QVERIFY(!entry.srcPath(&text));
}

void TestEncHeader::chooseBlcName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // A name already taken gets the lowest free three-digit number before its extension, so a gap
    // at 001 is filled first. For the lower-case extension, the result is -2 and the header is not
    // changed.
    QTest::newRow("free name") << QStringList() << QStringLiteral("data.BLC")
                               << QStringLiteral("data.BLC");
    QTest::newRow("first number") << QStringList{QStringLiteral("data.BLC")}
                                  << QStringLiteral("data.BLC") << QStringLiteral("data001.BLC");
    QTest::newRow("second number")
        << QStringList{QStringLiteral("data.BLC"), QStringLiteral("data001.BLC")}
        << QStringLiteral("data.BLC") << QStringLiteral("data002.BLC");
    QTest::newRow("gap in numbers")
        << QStringList{QStringLiteral("data.BLC"), QStringLiteral("data002.BLC")}
        << QStringLiteral("data.BLC") << QStringLiteral("data001.BLC");
    QTest::newRow("lower-case extension untouched")
        << QStringList{QStringLiteral("data.blc")} << QStringLiteral("data.blc") << QString();
}

void TestEncHeader::chooseBlcName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : existing)
        QVERIFY(Touch(dir.filePath(file)));
    auto header = CreateEncHeader(dir.path(), name, 1, 128);
    QVERIFY(header);
    const QByteArray before = header->toByteArray();
    const int result = ChooseBlcName(QStringList{QStringLiteral("ignored")}, header.get());
    if (expected.isEmpty()) {
        QCOMPARE(result, -2);
        QCOMPARE(header->toByteArray(), before);
        return;
    }
    QCOMPARE(result, 0);
    QCOMPARE(GbkText::Decode(header->fieldText(Field::EncPath)), expected);
    // Only the container path, from offset 540 on, may change; everything before it stays the
    // same.
    QCOMPARE(header->toByteArray().left(540), before.left(540));
}

void TestEncHeader::chooseBlcNameWithoutHeader()
{
    // A null header gives -1, apart from the -2 of no usable name.
    QCOMPARE(ChooseBlcName(QStringList(), nullptr), -1);
}

void TestEncHeader::chooseBlcNameAllTaken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Touch(dir.filePath(QStringLiteral("data.BLC"))));
    // With the bare name and numbers 001 to 998 all taken, no name is left and the header is
    // unchanged. Freeing data998 makes that name the choice.
    for (int j = 1; j <= 998; ++j)
        QVERIFY(Touch(dir.filePath(QString::asprintf("data%.3d.BLC", j))));
    auto header = CreateEncHeader(dir.path(), QStringLiteral("data.BLC"), 1, 128);
    QVERIFY(header);
    const QByteArray before = header->toByteArray();
    QCOMPARE(ChooseBlcName(QStringList(), header.get()), -2);
    QCOMPARE(header->toByteArray(), before);

    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("data998.BLC"))));
    QCOMPARE(ChooseBlcName(QStringList(), header.get()), 0);
    QCOMPARE(header->fieldText(Field::EncPath), QByteArray("data998.BLC"));
}

void TestEncHeader::listFilesRecursive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("c/d")));
    QVERIFY(root.mkpath(QStringLiteral(".hiddendir")));
    QVERIFY(root.mkpath(QStringLiteral("empty")));
    // Hidden files, anything inside a hidden directory and the empty directory add nothing to the
    // list.
    for (const char *name :
         {"b.txt", "A.txt", ".hidden", "c/z.txt", "c/d/Y.txt", "C2.txt", ".hiddendir/x.txt"})
        QVERIFY(Touch(root.filePath(QString::fromLatin1(name))));

    QStringList files{QStringLiteral("already there")};
    // New paths are appended after what the list already holds. The expected order puts each path
    // by its text without regard to letter case, so c/d/Y.txt and c/z.txt come before C2.txt. The
    // return value is the list's full size, the old entry included.
    const int count = ListFilesRecursive(dir.path(), files);
    const QStringList expected{QStringLiteral("already there"), root.filePath("A.txt"),
                               root.filePath("b.txt"),          root.filePath("c/d/Y.txt"),
                               root.filePath("c/z.txt"),        root.filePath("C2.txt")};
    QCOMPARE(files, expected);
    QCOMPARE(count, int(expected.size()));
}

void TestEncHeader::listFilesRecursiveFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("one.txt"));
    QVERIFY(Touch(file));
    QStringList files;
    // A path to a single file lists that file alone.
    QCOMPARE(ListFilesRecursive(file, files), 1);
    QCOMPARE(files, QStringList{file});
}

void TestEncHeader::listFilesRecursiveLoop()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("sub")));
    QVERIFY(Touch(root.filePath(QStringLiteral("sub/f.txt"))));
    // The link points back at the root. The listing does not follow it, so sub/f.txt appears only
    // once.
    QVERIFY(QFile::link(dir.path(), root.filePath(QStringLiteral("sub/loop"))));
    QStringList files;
    QCOMPARE(ListFilesRecursive(dir.path(), files), 1);
    QCOMPARE(files, QStringList{root.filePath(QStringLiteral("sub/f.txt"))});
}

QTEST_GUILESS_MAIN(TestEncHeader)
#include "tst_encheader.moc"
