/*
 * Tests EncryptThread in both directions: packing a list of files into one "box.ENC" container in
 * a backup folder, and restoring such a container into a folder. They also test
 * RestoreTarget::RestorePath, which maps each stored path to its place under the restore folder.
 * Jobs run through the JobFixture helpers (Pack, Unpack, Run) against a FakeJobOwner that records
 * each call a job makes as a named event, so tests check the bytes written, the files restored and
 * the order of events. Stop tests hook the job's own signals with direct connections, so a hook
 * runs on the worker thread mid-job and stops it the way the owner does. File k's contents are
 * always Pattern(size, k + 1), so any restored file can be checked against a freshly generated
 * copy.
 */
#include "cipherkeys.h"
#include "descipher.h"
#include "encryptthread.h"
#include "fakejobowner.h"
#include "gbktext.h"
#include "jobfixture.h"
#include "jobfolders.h"
#include "restoretarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

using namespace JobFixture;
using Outcome = EncryptThread::Outcome;
using TestData::Le32;

namespace {

// The plain text of a record field of the given width.
QByteArray RecordText(const QByteArray &bytes, int offset, int width)
{
    // The buffer has width + 1 bytes, so a field whose text fills all width bytes still ends in a
    // NUL. Building the result from constData() stops at the first NUL, so padding after shorter
    // text is dropped.
    QByteArray out(width + 1, '\0');
    // A field that fails to decrypt becomes "<damaged>", which no expected value equals, so the
    // QCOMPARE that uses it fails and shows that text.
    if (!DecryptRecord(bytes.constData() + offset, out.data(), nullptr, width, width + 1))
        return QByteArray("<damaged>");
    return QByteArray(out.constData());
}

// Where file k of a test tree lives, relative to its base directory: some
// in sub-folders, some with Chinese names.
QString TreePath(int k)
{
    // Cycles through three layouts: k = 0 gives "文件_0.bin" at the top, k = 1 gives
    // "sub/子目录/f_1.dat", k = 2 gives "sub/g_2", and k = 3 starts again at the top. Tests rebuild
    // each expected restore path from this, so the index alone names a file.
    switch (k % 3) {
    case 0:
        return QStringLiteral("文件_%1.bin").arg(k);
    case 1:
        return QStringLiteral("sub/子目录/f_%1.dat").arg(k);
    default:
        return QStringLiteral("sub/g_%1").arg(k);
    }
}

// Files of the given sizes below base; returns their absolute paths.
QStringList MakeTree(const QString &base, const QList<qint64> &sizes)
{
    QStringList files;
    for (int k = 0; k < sizes.size(); ++k) {
        const QString path = base + QLatin1Char('/') + TreePath(k);
        // Seeding with k + 1 gives each file its own contents. Checks regenerate them with the
        // same seed instead of keeping copies.
        WriteBytes(path, Pattern(sizes.at(k), quint32(k + 1)));
        files.append(path);
    }
    return files;
}

// Expected container size: one header, then for each file an entry record followed by exactly its
// own byte count, so enciphered data takes the same room as plain data. For sizes {5, 1025024}
// this is EncHeader::Size + 2 * EncFileEntry::Size + 1025029.
qint64 ContainerLength(const QList<qint64> &sizes)
{
    qint64 length = EncHeader::Size;
    for (qint64 s : sizes)
        length += EncFileEntry::Size + s;
    return length;
}

// Where a stop test stops a job: at a file's check point (just after the
// signal that precedes it), when its bar is inserted, or at its first block.
enum class StopAt { FileCheckPoint, BarInserted, FirstBlock };
// Pairs each stop point with the text used in data row names. Both stop data functions loop over
// it, so every point is tried on every file.
const std::pair<StopAt, const char *> kStopPoints[] = {
    {StopAt::FileCheckPoint, "file check point"},
    {StopAt::BarInserted, "bar inserted"},
    {StopAt::FirstBlock, "first block"},
};

// Calls stop(i) from the worker thread at that point of file i. Writing,
// indexOf gives the number of the file a preview names; restoring (null),
// entries are counted as the reader announces them.
void StopOn(EncryptThread *job, StopAt at, const std::function<void(int)> &stop,
            const std::function<int(const QString &)> &indexOf)
{
    // Every connection here is direct, so the hook runs on the worker thread inside the emit,
    // before the job takes its next step. A queued connection would let the job run on past the
    // point under test.
    switch (at) {
    case StopAt::FileCheckPoint:
        // Writing: the preview signal carries the source path, and indexOf turns it into that
        // file's position in the job's list.
        if (indexOf) {
            QObject::connect(
                job, &EncryptThread::Siganl_UpdateThumbnail, job,
                [stop, indexOf](const QString &f) { stop(indexOf(f)); }, Qt::DirectConnection);
        } else {
            // Restoring: the counter is shared by all copies of the lambda and starts at -1, so
            // the first announced entry calls stop(0), the second stop(1), and so on.
            auto entry = std::make_shared<int>(-1);
            QObject::connect(
                job, &EncryptThread::Siganl_AddDecFile, job,
                [stop, entry](const QString &, const QString &, int) { stop(++*entry); },
                Qt::DirectConnection);
        }
        break;
    // The first argument of Signal_InsertPro is the file's index; writerSignals checks it as {k,
    // size}.
    case StopAt::BarInserted:
        QObject::connect(
            job, &EncryptThread::Signal_InsertPro, job, [stop](int i, int) { stop(i); },
            Qt::DirectConnection);
        break;
    // Signal_HandlePro fires once per block, so the hook sees every block of file i. The callers'
    // fired flag limits the stop to the first one.
    case StopAt::FirstBlock:
        QObject::connect(
            job, &EncryptThread::Signal_HandlePro, job, [stop](int i, int) { stop(i); },
            Qt::DirectConnection);
        break;
    }
}

// How the source paths and the base directory of a job are spelled.
enum class Spelling { Clean, ParentParts, DotParts, EmptyParts, BaseWithSlash, BaseWithParent };

// Rebuilds a path below base with a redundant component that still names the same file. For
// example, ParentParts gives base + "/sub/../文件_0.bin". Spellings that change only the base fall
// to the plain form.
QString SpellSource(Spelling spelling, const QString &base, const QString &below)
{
    switch (spelling) {
    case Spelling::ParentParts:
        return base + QStringLiteral("/sub/../") + below;
    case Spelling::DotParts:
        return base + QStringLiteral("/./") + below;
    case Spelling::EmptyParts:
        return base + QStringLiteral("//") + below;
    default:
        return base + QLatin1Char('/') + below;
    }
}

// Both altered forms name the same directory as base. "sub/.." only resolves if sub exists, which
// is why roundTrip creates it before packing.
QString SpellBase(Spelling spelling, const QString &base)
{
    switch (spelling) {
    case Spelling::BaseWithSlash:
        return base + QLatin1Char('/');
    case Spelling::BaseWithParent:
        return base + QStringLiteral("/sub/..");
    default:
        return base;
    }
}

// Runs a job with a hook that stops it, from the worker thread, the way the
// owner does: pause first, then confirm.
void StopFrom(EncryptThread *job)
{
    // The order matters: the job is paused with the question still open, and then the stop is
    // confirmed.
    job->Slot_WaitForConfirmStop();
    job->Slot_ConfirmStop();
}

} // namespace

// Registering these types lets QTest data tables and QFETCH carry them as columns.
Q_DECLARE_METATYPE(Spelling)
Q_DECLARE_METATYPE(StopAt)
Q_DECLARE_METATYPE(EncryptThread::Outcome)

class TestEncryptThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void roundTrip_data();
    void roundTrip();
    void containerLayout();

    void restorePath_data();
    void restorePath();
    void restorePathUnderWindowsRules_data();
    void restorePathUnderWindowsRules();
    void restoreOutsideBaseDirStaysInside();
    void restoreIntoDirEndingWithSlash();
    void restoreSkipsUnsafeStoredPaths_data();
    void restoreSkipsUnsafeStoredPaths();
    void restoreRefusesLinkedFolderLeadingOut();
    void restoreRefusesLinkedFileLeadingOut();
    void restoreOverwritesExistingFile();

    void writerSignals();
    void readerSignals();
    void emptyContainerAddsNoRow();
    void stopAfterTheEndChangesNothing_data();
    void stopAfterTheEndChangesNothing();
    void lateStopWhileRestoring_data();
    void lateStopWhileRestoring();
    void unknownModeDoesNothing_data();
    void unknownModeDoesNothing();

    void stopWhileWriting_data();
    void stopWhileWriting();
    void stopWhileRestoring_data();
    void stopWhileRestoring();

    void scanContainers();
    void jobsLeaveNoThreadBehind();
};

void TestEncryptThread::initTestCase()
{
    // Every container check compares GBK-encoded text, so the suite cannot run without a GBK
    // codec.
    QVERIFY(GbkText::Available());
}

void TestEncryptThread::roundTrip_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<Spelling>("spelling");
    // The first rows pin the edges: no data at all, one byte, exactly one 1024-byte block, and the
    // two sizes either side of the switch to larger blocks that containerLayout checks.
    QTest::newRow("empty file") << QList<qint64>{0} << Spelling::Clean;
    QTest::newRow("one byte") << QList<qint64>{1} << Spelling::Clean;
    QTest::newRow("one small block") << QList<qint64>{1024} << Spelling::Clean;
    QTest::newRow("largest small-block file") << QList<qint64>{1025023} << Spelling::Clean;
    QTest::newRow("smallest large-block file") << QList<qint64>{1025024} << Spelling::Clean;
    // A fixed seed keeps the "random" sizes the same on every run, so a failing row can be
    // reproduced.
    QRandomGenerator random(20240501);
    QList<qint64> mixed;
    for (int i = 0; i < 6; ++i)
        mixed.append(random.bounded(1, 1300000));
    mixed.append(0);
    QTest::newRow("random sizes") << mixed << Spelling::Clean;
    // Read ahead in several runs, and more files than are opened ahead.
    QTest::newRow("several runs of one file") << QList<qint64>{5 * 1048576 + 3} << Spelling::Clean;
    QList<qint64> many;
    // Gives 150 sizes from 0 to 2999, including 0 at i = 0. For example, i = 1 gives 977 and i = 4
    // gives 3908 % 3000 = 908.
    for (int i = 0; i < 150; ++i)
        many.append((i * 977) % 3000);
    QTest::newRow("many small files") << many << Spelling::Clean;
    // However the paths were spelled, a container that reports done restores.
    const QList<qint64> few{10, 2000, 0};
    QTest::newRow("sources with parent components") << few << Spelling::ParentParts;
    QTest::newRow("sources with dot components") << few << Spelling::DotParts;
    QTest::newRow("sources with empty components") << few << Spelling::EmptyParts;
    QTest::newRow("base directory ending with a slash") << few << Spelling::BaseWithSlash;
    QTest::newRow("base directory with a parent component") << few << Spelling::BaseWithParent;
}

void TestEncryptThread::roundTrip()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(Spelling, spelling);
    const JobFolders dirs;
    const QString src = dirs.path() + QStringLiteral("/源");
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    // Creates "sub" up front so that sources and bases spelled through "sub/.." resolve.
    QDir().mkpath(src + QStringLiteral("/sub"));
    QStringList files = MakeTree(src, sizes);
    for (QString &f : files)
        f = SpellSource(spelling, src, f.mid(src.size() + 1));
    const QString base = SpellBase(spelling, src);

    QString reason;
    QCOMPARE(Pack(files, base, backup, &reason), Outcome::Done);
    QVERIFY(reason.isEmpty());
    const QString container = backup + QStringLiteral("/box.ENC");
    // The size check shows that nothing beyond the header, entries and data was written, and the
    // tree check shows that nothing else was left in the backup folder.
    QCOMPARE(QFileInfo(container).size(), ContainerLength(sizes));
    QCOMPARE(Tree(backup), QStringList{QStringLiteral("box.ENC")});
    // This is the same password text that containerLayout finds in the header record at offset 60.
    QCOMPARE(ReadEncPassword(container), QStringLiteral("口令Pass中文"));

    QCOMPARE(Unpack(container, restore, &reason), Outcome::Done);
    QVERIFY(reason.isEmpty());
    // Whatever the row's spelling, every file must come back at its plain TreePath place with its
    // original bytes.
    for (int k = 0; k < sizes.size(); ++k) {
        const QString restored = restore + QLatin1Char('/') + TreePath(k);
        QVERIFY2(QFileInfo::exists(restored), qPrintable(restored));
        QCOMPARE(ReadBytes(restored), Pattern(sizes.at(k), quint32(k + 1)));
    }
}

void TestEncryptThread::containerLayout()
{
    const JobFolders dirs;
    const QString src = dirs.path() + QStringLiteral("/data");
    const QString backup = dirs.backup();
    // A 5-byte file and the smallest large-block file, so the layout of both block sizes is
    // pinned.
    const QList<qint64> sizes{5, 1025024};
    const QStringList files = MakeTree(src, sizes);
    QCOMPARE(Pack(files, src, backup), Outcome::Done);
    const QString container = backup + QStringLiteral("/box.ENC");
    const QByteArray bytes = ReadBytes(container);
    QCOMPARE(bytes.size(), ContainerLength(sizes));

    // Header.
    QCOMPARE(bytes.left(9), QByteArray("\x20\x03\x03\x16\x11\x09\x76\x19\x00", 9));
    // Compares eight fixed bytes of the header at offset 320 exactly, byte for byte.
    QCOMPARE(bytes.mid(320, 8), QByteArray("\x31\x21\x11\x01\x45\x35\x09\x00", 8));
    QCOMPARE(Le32(bytes, 328), 1u);
    QCOMPARE(Le32(bytes, 332), 128u);
    QCOMPARE(Le32(bytes, 336), 2u);
    QCOMPARE(Le32(bytes, 792), 16u);
    // The owner name at offset 20 is stored as plain GBK ending in a NUL; QByteArray(const char *)
    // reads up to that NUL.
    QCOMPARE(QByteArray(bytes.constData() + 20), GbkText::Encode(QStringLiteral("张三")));
    const QByteArray passwd = GbkText::Encode(QStringLiteral("口令Pass中文"));
    // The 32-bit value at 60 counts GBK bytes, not characters: "口令Pass中文" is 8 characters but 12
    // bytes, since each of its four Chinese characters takes two bytes.
    QCOMPARE(Le32(bytes, 60), quint32(passwd.size())); // every byte of the GBK form
    // The enciphered record at 60 spans 256 bytes and starts at the same offset as the length
    // checked above.
    QCOMPARE(RecordText(bytes, 60, 256), passwd);
    // The base directory is stored with a "/" added, unlike the base in each entry record checked
    // below.
    QCOMPARE(RecordText(bytes, 340, 200), GbkText::Encode(src + QLatin1Char('/')));
    QCOMPARE(RecordText(bytes, 540, 200), GbkText::Encode(container));
    // Twenty bytes of time text: nineteen for the date and time, plus a trailing space that the
    // pattern requires.
    const QString time = GbkText::Decode(bytes.mid(740, 20));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d $"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));

    // Entries, each followed by its contents enciphered as one buffer.
    const QByteArray dataKey = CipherKeys::Current().dataKey();
    struct Expect
    {
        quint32 blockSize, blockCount, remainder;
    };
    // The block count includes a final partial block. For 5 bytes that gives one 1024-byte block
    // holding 5 bytes. For 1025024 bytes it gives 31 full 32768-byte blocks (1015808 bytes) plus
    // 9216 over, 32 in all.
    const Expect expect[] = {{1024, 1, 5}, {32768, 32, 9216}};
    // Each entry record holds the source path (200 bytes), the base (200 bytes), then 32-bit
    // fields at +400 to +416, followed directly by the file's data.
    int at = EncHeader::Size;
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(RecordText(bytes, at, 200), GbkText::Encode(files.at(k)));
        QCOMPARE(RecordText(bytes, at + 200, 200), GbkText::Encode(src)); // no "/" here
        QCOMPARE(Le32(bytes, at + 400), quint32(sizes.at(k)));
        QCOMPARE(Le32(bytes, at + 404), 0u);
        QCOMPARE(Le32(bytes, at + 408), expect[k].blockSize);
        QCOMPARE(Le32(bytes, at + 412), expect[k].blockCount);
        QCOMPARE(Le32(bytes, at + 416), expect[k].remainder);
        const QByteArray plain = Pattern(sizes.at(k), quint32(k + 1));
        QByteArray cipher(plain.size(), '\0');
        // One EncryptBuffer call over the whole file with the current data key must give the
        // stored bytes, so the block fields above do not change the ciphertext.
        QVERIFY(EncryptBuffer(plain.constData(), cipher.data(), int(plain.size()),
                              dataKey.constData()));
        QVERIFY(bytes.mid(at + EncFileEntry::Size, plain.size()) == cipher);
        at += EncFileEntry::Size + int(sizes.at(k));
    }
}

void TestEncryptThread::restorePath_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("cur");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");

    // The base ends in "/". A stored path starting with it has that prefix replaced by the restore
    // folder.
    const QString b = QStringLiteral("C:/data/");
    QTest::newRow("under base") << "C:/data/photos/a.jpg" << b << "D:/restore"
                                << "D:/restore/photos/a.jpg" << true;
    // The restore folder and the rest of the path are joined with "/" without trimming, so a
    // folder already ending in "/" yields "//".
    QTest::newRow("drive root keeps doubled separator") << "C:/data/photos/a.jpg" << b << "D:/"
                                                        << "D://photos/a.jpg" << true;
    // A path that does not start with the base keeps all its parts but loses its drive, and lands
    // under the restore folder.
    QTest::newRow("outside base loses its drive") << "C:/other/x.txt" << b << "D:/restore"
                                                  << "D:/restore/other/x.txt" << true;
    // The prefix match is case-sensitive, so "C:/Data/" counts as outside the base and "Data"
    // stays in the restored path.
    QTest::newRow("base differs in case") << "C:/Data/photos/a.jpg" << b << "D:/restore"
                                          << "D:/restore/Data/photos/a.jpg" << true;
    QTest::newRow("unix under base") << "/home/u/docs/a/b.txt"
                                     << "/home/u/docs/"
                                     << "/tmp/r"
                                     << "/tmp/r/a/b.txt" << true;
    QTest::newRow("unix outside base loses its root") << "/etc/passwd"
                                                      << "/home/u/docs/"
                                                      << "/tmp/r"
                                                      << "/tmp/r/etc/passwd" << true;
    QTest::newRow("network path loses its root") << "//server/share/x" << b << "/tmp/r"
                                                 << "/tmp/r/server/share/x" << true;
    // Only a leading match is replaced: the second "/a/" inside the path is left as it is.
    QTest::newRow("base inside the path only replaced at its start") << "/a/b/a/c"
                                                                     << "/a/"
                                                                     << "/r"
                                                                     << "/r/b/a/c" << true;
    QTest::newRow("chinese names") << "C:/data/照片/猫.jpg" << b << "/tmp/还原"
                                   << "/tmp/还原/照片/猫.jpg" << true;
    // Rows from here on are unsafe: a "." or ".." component, an empty component, a trailing
    // separator, or nothing left after the base. The mapped path is still returned, but safe is
    // set to false.
    QTest::newRow("parent component") << "C:/data/../x.txt" << b << "/r"
                                      << "/r/../x.txt" << false;
    QTest::newRow("parent deeper") << "C:/data/a/../../x" << b << "/r"
                                   << "/r/a/../../x" << false;
    QTest::newRow("outside with parent") << "C:/../x" << b << "/r"
                                         << "/r/../x" << false;
    QTest::newRow("dot component") << "C:/data/a/./b" << b << "/r"
                                   << "/r/a/./b" << false;
    QTest::newRow("empty component") << "C:/data/a//b" << b << "/r"
                                     << "/r/a//b" << false;
    QTest::newRow("trailing separator") << "C:/data/a/" << b << "/r"
                                        << "/r/a/" << false;
    QTest::newRow("the base itself") << "C:/data/" << b << "/r"
                                     << "/r/" << false;
    QTest::newRow("only a root") << "/" << b << "/r"
                                 << "/r/" << false;
    // With an empty base, only the root is stripped and the whole path goes under the restore
    // folder.
    QTest::newRow("empty base") << "/x/y"
                                << ""
                                << "/r"
                                << "/r/x/y" << true;
}

void TestEncryptThread::restorePath()
{
    QFETCH(QString, stored);
    QFETCH(QString, base);
    QFETCH(QString, cur);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    // safe starts as the opposite of the expected value, so the comparison proves that RestorePath
    // wrote it rather than left it alone.
    bool safe = !ok;
    QCOMPARE(RestoreTarget::RestorePath(stored, base, cur, &safe), expected);
    QCOMPARE(safe, ok);
}

void TestEncryptThread::restorePathUnderWindowsRules_data()
{
    QTest::addColumn<QString>("stored");
    // Under POSIX rules, "\\" and ":" are ordinary name characters. Only the ".." row is unsafe
    // there.
    QTest::addColumn<bool>("posix");   // safe where "\\" and ":" are plain characters
    QTest::addColumn<bool>("windows"); // safe under Windows rules

    QTest::newRow("plain names") << "C:/data/sub/a.txt" << true << true;
    QTest::newRow("outside the base loses its drive") << "C:/other/x.txt" << true << true;
    QTest::newRow("backslash in a name") << "C:/data/a\\b.txt" << true << false;
    QTest::newRow("climbing with backslashes") << "C:/data/..\\..\\x.txt" << true << false;
    QTest::newRow("backslash root") << "C:/data/\\x.txt" << true << false;
    QTest::newRow("drive component") << "C:/data/sub/D:/x.txt" << true << false;
    // A drive-like "D:" at the start of a component is refused under Windows rules, while a colon
    // later in a name ("ab:c.txt") is accepted.
    QTest::newRow("drive-relative name") << "C:/data/D:x.txt" << true << false;
    QTest::newRow("colon later in a name") << "C:/data/ab:c.txt" << true << true;
    QTest::newRow("parent component") << "C:/data/../x.txt" << false << false;
}

// The check that keeps restored files inside the folder, under the rules of
// either platform, whichever this build is for.
void TestEncryptThread::restorePathUnderWindowsRules()
{
    QFETCH(QString, stored);
    QFETCH(bool, posix);
    QFETCH(bool, windows);
    const QString base = QStringLiteral("C:/data/");
    // Same trick as in restorePath: start from the wrong answer so that only a write by
    // RestorePath can pass.
    bool safe = !posix;
    RestoreTarget::RestorePath(stored, base, QStringLiteral("D:/r"), &safe,
                               RestoreTarget::PathRules::Posix);
    QCOMPARE(safe, posix);
    safe = !windows;
    RestoreTarget::RestorePath(stored, base, QStringLiteral("D:/r"), &safe,
                               RestoreTarget::PathRules::Windows);
    QCOMPARE(safe, windows);
    // The rule set in force by default is the build platform's.
    safe = !posix;
    // Called without a rule set, so the result shows which rules the build uses by default.
    RestoreTarget::RestorePath(stored, base, QStringLiteral("D:/r"), &safe);
#ifdef Q_OS_WIN
    QCOMPARE(safe, windows);
#else
    QCOMPARE(safe, posix);
#endif
}

void TestEncryptThread::restoreOutsideBaseDirStaysInside()
{
    const JobFolders dirs;
    const QString base = dirs.path() + QStringLiteral("/base");
    const QString elsewhere = dirs.path() + QStringLiteral("/elsewhere");
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    QDir().mkpath(base);
    const QString outside = elsewhere + QStringLiteral("/x.txt");
    WriteBytes(outside, "outside");
    // The file lies outside the base directory, so its stored path cannot be made relative to the
    // base.
    QCOMPARE(Pack({outside}, base, backup), Outcome::Done);
    // Changing the original after packing makes any restore onto the original path detectable.
    WriteBytes(outside, "changed since");

    QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore), Outcome::Done);
    // Strips the leading slashes the same way RestorePath does for outside paths ("/etc/passwd"
    // goes to "<restore>/etc/passwd").
    QString rel = outside;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    QCOMPARE(ReadBytes(restore + QLatin1Char('/') + rel), QByteArray("outside"));
    QCOMPARE(ReadBytes(outside), QByteArray("changed since")); // not restored to itself
}

void TestEncryptThread::restoreIntoDirEndingWithSlash()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QStringList files = MakeTree(src, {10, 20});
    // Both the base here and the restore folder below end with "/", to check that the doubled
    // separator does not break either side.
    QCOMPARE(Pack(files, src + QLatin1Char('/'), backup), Outcome::Done);
    QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore + QLatin1Char('/')),
             Outcome::Done);
    // File 1 of the tree lives at "sub/子目录/f_1.dat" with seed 2.
    QCOMPARE(ReadBytes(restore + QLatin1Char('/') + TreePath(1)), Pattern(20, 2));
}

void TestEncryptThread::restoreSkipsUnsafeStoredPaths_data()
{
    QTest::addColumn<QString>("middle"); // relative to a/src, the second of three files
    QTest::addColumn<QString>("escape"); // relative to the restore folder's parent
    QTest::newRow("parent components") << "sub/../../escape.txt"
                                       << "escape.txt";
    QTest::newRow("dot component") << "./dot.txt"
                                   << "restore/dot.txt";
    QTest::newRow("empty component") << "sub//double.txt"
                                     << "restore/sub/double.txt";
}

void TestEncryptThread::restoreSkipsUnsafeStoredPaths()
{
    QFETCH(QString, middle);
    QFETCH(QString, escape);
    const JobFolders dirs;
    const QString src = dirs.path() + QStringLiteral("/a/src");
    const QString backup = dirs.backup();
    const QString restoreParent = dirs.path() + QStringLiteral("/b");
    const QString restore = restoreParent + QStringLiteral("/restore");
    QDir().mkpath(src + QStringLiteral("/sub"));
    QDir().mkpath(restore);
    const QString first = src + QStringLiteral("/first.txt");
    const QString unsafe = src + QLatin1Char('/') + middle;
    const QString last = src + QStringLiteral("/last.txt");
    // The writer stores clean paths; another one may not have.
    QVERIFY(WriteCrafted(backup + QStringLiteral("/box.ENC"), src,
                         {{first, "first"}, {unsafe, "unsafe"}, {last, "last"}}));

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    // The job keeps going past the refused entry: the first and last files are restored, but the
    // outcome is Failed and the reason names the path it skipped.
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY2(job->failureReason().contains(middle), qPrintable(job->failureReason()));
    QCOMPARE(ReadBytes(restore + QStringLiteral("/first.txt")), QByteArray("first"));
    QCOMPARE(ReadBytes(restore + QStringLiteral("/last.txt")), QByteArray("last"));
    // Nothing may appear at the place the unsafe path points to, whether that is outside the
    // restore folder or inside it.
    QVERIFY(!QFileInfo::exists(restoreParent + QLatin1Char('/') + escape));
    QCOMPARE(Tree(restore), (QStringList{"first.txt", "last.txt"}));
    // Each entry gets a row, the skipped one included, but only the two restored files get a
    // progress bar.
    QCOMPARE(owner.EventsNamed(QStringLiteral("AddRowDec")).size(), 3);
    QCOMPARE(owner.EventsNamed(QStringLiteral("InsertPro")).size(), 2);
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
}

void TestEncryptThread::restoreRefusesLinkedFolderLeadingOut()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QString outside = dirs.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    const QString inLink = src + QStringLiteral("/link/deeper/x.txt");
    const QString after = src + QStringLiteral("/after.txt");
    WriteBytes(inLink, "x");
    WriteBytes(after, "after");
    QCOMPARE(Pack({inLink, after}, src, backup), Outcome::Done);
    // The link is made after packing and sits where the stored path "link/deeper/x.txt" would
    // pass, so following it would write into "outside".
    QVERIFY(QFile::link(outside, restore + QStringLiteral("/link")));

    QString reason;
    QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore, &reason), Outcome::Failed);
    QVERIFY(!reason.isEmpty());
    // Not even the "deeper" folder may be created through the link.
    QCOMPARE(Tree(outside), QStringList()); // not even the folder
    // Refusing one entry does not end the job; the entry after it is still restored.
    QCOMPARE(ReadBytes(restore + QStringLiteral("/after.txt")), QByteArray("after"));
}

void TestEncryptThread::restoreRefusesLinkedFileLeadingOut()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QString outside = dirs.path() + QStringLiteral("/outside.txt");
    WriteBytes(src + QStringLiteral("/t.txt"), "from container");
    WriteBytes(outside, "keep");
    QCOMPARE(Pack({src + QStringLiteral("/t.txt")}, src, backup), Outcome::Done);
    // The restore target is already a link to a file outside the folder, so writing through it
    // would replace "keep".
    QVERIFY(QFile::link(outside, restore + QStringLiteral("/t.txt")));
    QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore), Outcome::Failed);
    QCOMPARE(ReadBytes(outside), QByteArray("keep"));
}

void TestEncryptThread::restoreOverwritesExistingFile()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QStringList files = MakeTree(src, {3000});
    QCOMPARE(Pack(files, src, backup), Outcome::Done);
    // The old file is larger (9000 bytes) than the restored one (3000), so leftover 'z' bytes
    // would show if it were not truncated.
    WriteBytes(restore + QLatin1Char('/') + TreePath(0), QByteArray(9000, 'z'));
    QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore), Outcome::Done);
    QCOMPARE(ReadBytes(restore + QLatin1Char('/') + TreePath(0)), Pattern(3000, 1));
    // Only the restored file may remain, with no side file left next to it.
    QCOMPARE(Tree(restore), QStringList{TreePath(0)});
}

void TestEncryptThread::writerSignals()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QList<qint64> sizes{2500, 0, 1025024};
    const QStringList files = MakeTree(src, sizes);
    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, backup);
    auto *job = new EncryptThread(files, &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Done);

    const QList<FakeJobOwner::Event> &ev = owner.events;
    QVERIFY(!ev.isEmpty());
    QCOMPARE(ev.last().name, QStringLiteral("Quit"));
    QCOMPARE(owner.EventsNamed(QStringLiteral("Quit")).size(), 1);
    // The writer never sends Value events or rows for restored files.
    QVERIFY(owner.EventsNamed(QStringLiteral("Value")).isEmpty());
    QVERIFY(owner.EventsNamed(QStringLiteral("AddRowDec")).isEmpty());

    // Per file: preview, label, bar, then its blocks.
    int at = 0;
    quint64 total = 0;
    for (int k = 0; k < sizes.size(); ++k) {
        QCOMPARE(ev.at(at).name, QStringLiteral("Slot_UpdateThumbnail"));
        QCOMPARE(ev.at(at).args.at(0).toString(), files.at(k));
        QCOMPARE(ev.at(at + 1).name, QStringLiteral("Label"));
        QCOMPARE(ev.at(at + 1).args.at(0).toString(), QStringLiteral("正在处理...%1\n %2 / 3")
                                                          .arg(QFileInfo(files.at(k)).fileName())
                                                          .arg(k + 1));
        QCOMPARE(ev.at(at + 2).name, QStringLiteral("InsertPro"));
        QCOMPARE(ev.at(at + 2).args, (QVariantList{k, int(sizes.at(k))}));
        at += 3;
        qint64 handled = 0;
        // The bound check matters for the last file: if its pairs ran to the end of the list,
        // indexing past it would crash instead of failing.
        while (at < ev.size() && ev.at(at).name == QStringLiteral("Size")) {
            const quint64 n = ev.at(at).args.at(0).toULongLong();
            QCOMPARE(ev.at(at + 1).name, QStringLiteral("HandlePro"));
            QCOMPARE(ev.at(at + 1).args, (QVariantList{k, int(n)}));
            handled += qint64(n);
            total += n;
            at += 2;
        }
        QCOMPARE(handled, sizes.at(k));
    }
    // The total counts only bytes with data: 2500 + 0 + 1025024.
    QCOMPARE(total, quint64(2500 + 1025024));
    // Exactly one event, Quit, may follow the last file's blocks.
    QCOMPARE(at, ev.size() - 1);
}

void TestEncryptThread::readerSignals()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QList<qint64> sizes{2500, 0, 1025024};
    const QStringList files = MakeTree(src, sizes);
    QCOMPARE(Pack(files, src, backup), Outcome::Done);

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Done);

    const QList<FakeJobOwner::Event> &ev = owner.events;
    QCOMPARE(ev.last().name, QStringLiteral("Quit"));
    QVERIFY(owner.EventsNamed(QStringLiteral("Value")).isEmpty());
    int at = 0;
    quint64 total = 0;
    QString time;
    for (int k = 0; k < sizes.size(); ++k) {
        const QString path = restore + QLatin1Char('/') + TreePath(k);
        QCOMPARE(ev.at(at).name, QStringLiteral("AddRowDec"));
        if (k == 0)
            time = ev.at(at).args.at(0).toString();
        QCOMPARE(ev.at(at).args, (QVariantList{time, path, int(sizes.at(k))}));
        QCOMPARE(ev.at(at + 1).name, QStringLiteral("Label"));
        QCOMPARE(
            ev.at(at + 1).args.at(0).toString(),
            QStringLiteral("正在处理...  %1\n %2  /3").arg(QFileInfo(path).fileName()).arg(k + 1));
        QCOMPARE(ev.at(at + 2).name, QStringLiteral("InsertPro"));
        QCOMPARE(ev.at(at + 2).args, (QVariantList{k, int(sizes.at(k))}));
        at += 3;
        qint64 handled = 0;
        // There is no bound check here, because each file's blocks are always followed by its
        // preview event.
        while (ev.at(at).name == QStringLiteral("Size")) {
            const quint64 n = ev.at(at).args.at(0).toULongLong();
            QCOMPARE(ev.at(at + 1).name, QStringLiteral("HandlePro"));
            QCOMPARE(ev.at(at + 1).args, (QVariantList{k, int(n)}));
            handled += qint64(n);
            total += n;
            at += 2;
        }
        QCOMPARE(handled, sizes.at(k));
        // The reader sends the preview after a file's blocks, once the file is written, whereas
        // the writer sends it first.
        QCOMPARE(ev.at(at).name, QStringLiteral("Slot_UpdateThumbnail"));
        QCOMPARE(ev.at(at).args.at(0).toString(), path);
        ++at;
    }
    QCOMPARE(total, quint64(2500 + 1025024));
    QCOMPARE(at, ev.size() - 1);
    // The row time must have the same shape as the header time that containerLayout checks,
    // trailing space included.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d $"))
                .match(time)
                .hasMatch());
}

void TestEncryptThread::emptyContainerAddsNoRow()
{
    const JobFolders dirs;
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    // Packing no files still gives a container, holding only the header.
    QCOMPARE(Pack({}, dirs.path(), backup), Outcome::Done);
    QCOMPARE(QFileInfo(backup + QStringLiteral("/box.ENC")).size(), qint64(EncHeader::Size));
    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Done);
    // Restoring it sends nothing but Quit and creates nothing.
    QCOMPARE(owner.Names(), QStringList{QStringLiteral("Quit")});
    QCOMPARE(Tree(restore), QStringList());
}

void TestEncryptThread::stopAfterTheEndChangesNothing_data()
{
    QTest::addColumn<bool>("decryption");
    QTest::newRow("writing") << false;
    QTest::newRow("restoring") << true;
}

// A stop that the user confirms once the job has done its work (the question
// was still open) must not make a finished job look stopped.
void TestEncryptThread::stopAfterTheEndChangesNothing()
{
    QFETCH(bool, decryption);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QStringList files = MakeTree(src, {100, 2000});
    FakeJobOwner owner;
    EncryptThread *job = nullptr;
    if (decryption) {
        QCOMPARE(Pack(files, src, backup), Outcome::Done);
        SetUpDecrypt(&owner, restore);
        job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    } else {
        SetUpEncrypt(&owner, src, backup);
        job = new EncryptThread(files, &owner);
    }
    QVERIFY(Run(job, &owner));
    // The stop is confirmed only after Run has returned, so the job has no step left to stop.
    job->Slot_ConfirmStop();
    // The job records the stop, but the outcome stays Done.
    QVERIFY(job->IsStopped());
    QCOMPARE(job->outcome(), Outcome::Done);
    if (decryption)
        QCOMPARE(Tree(restore).size(), Tree(src).size());
    else
        QVERIFY(QFileInfo::exists(backup + QStringLiteral("/box.ENC")));
}

void TestEncryptThread::lateStopWhileRestoring_data()
{
    QTest::addColumn<int>("file");            // the entry whose signal stops the job
    QTest::addColumn<bool>("afterLastBlock"); // at its last block, else when restored
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("last file, its last block") << 2 << true << Outcome::Done;
    // After the last file is restored, no check point remains to act on the stop.
    QTest::newRow("last file, restored") << 2 << false << Outcome::Done;
    // Earlier, the next entry's check point acts on it.
    QTest::newRow("first file, restored") << 0 << false << Outcome::Stopped;
}

// A stop confirmed when the reader has no check point left to take leaves a
// finished restore, which must not look stopped.
void TestEncryptThread::lateStopWhileRestoring()
{
    QFETCH(int, file);
    QFETCH(bool, afterLastBlock);
    QFETCH(Outcome, outcome);
    JobFolders dirs;
    const QList<qint64> sizes{100, 2000, 3000};
    const QStringList files = MakeTree(dirs.src(), sizes);
    QCOMPARE(Pack(files, dirs.src(), dirs.backup()), Outcome::Done);

    FakeJobOwner owner;
    SetUpDecrypt(&owner, dirs.restore());
    auto *job = new EncryptThread(dirs.container(), &owner);
    const QString target = dirs.restore() + QLatin1Char('/') + TreePath(file);
    // BlocksFor gives the entry's block count, so the countdown in the hook reaches zero on that
    // file's last HandlePro.
    int blocksLeft = int(EncFileEntry::BlocksFor(quint64(sizes.at(file))).blockCount);
    if (afterLastBlock)
        connect(
            job, &EncryptThread::Signal_HandlePro, job,
            [job, file, &blocksLeft](int i, int) {
                if (i == file && --blocksLeft == 0)
                    StopFrom(job);
            },
            Qt::DirectConnection);
    else
        connect(
            job, &EncryptThread::Siganl_UpdateThumbnail, job,
            [job, target](const QString &path) {
                // Matches the preview the reader sends after this file is fully written.
                if (path == target)
                    StopFrom(job);
            },
            Qt::DirectConnection);
    QVERIFY(Run(job, &owner));
    QVERIFY(job->IsStopped());
    QCOMPARE(job->outcome(), outcome);
    QVERIFY(job->failureReason().isEmpty());
    // When the stop is honoured, the files up to and including file are kept (1 for file 0);
    // otherwise every file is.
    const int restored = outcome == Outcome::Done ? int(sizes.size()) : file + 1;
    for (int k = 0; k < restored; ++k)
        QCOMPARE(ReadBytes(dirs.restore() + QLatin1Char('/') + TreePath(k)),
                 Pattern(sizes.at(k), quint32(k + 1)));
    // No extra file may be left, such as a later entry started after the stop.
    QCOMPARE(FilesBelow(dirs.restore()).size(), restored);
}

void TestEncryptThread::unknownModeDoesNothing_data()
{
    QTest::addColumn<bool>("decryption");
    QTest::addColumn<int>("mode");
    QTest::newRow("encryption job, mode 2") << false << 2;
    QTest::newRow("decryption job, mode -1") << true << -1;
}

void TestEncryptThread::unknownModeDoesNothing()
{
    QFETCH(bool, decryption);
    QFETCH(int, mode);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QStringList files = MakeTree(src, {100});
    QCOMPARE(Pack(files, src, backup), Outcome::Done);
    const QStringList before = Tree(dirs.path());

    FakeJobOwner owner;
    // Both jobs get an encrypting owner; the mode set below is what makes each one unknown.
    SetUpEncrypt(&owner, src, backup, QStringLiteral("other"));
    EncryptThread *job = decryption ? new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner)
                                    : new EncryptThread(files, &owner);
    // Set after construction but before Run, so the job sees the unknown mode when it runs.
    owner.cryptMode = mode;
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(owner.Names(), QStringList{QStringLiteral("Quit")});
    // The whole tree, including the earlier container, must be unchanged.
    QCOMPARE(Tree(dirs.path()), before);
}

void TestEncryptThread::stopWhileWriting_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<StopAt>("at");
    QTest::addColumn<bool>("older");
    // Three files, three stop points and two starting states give 18 rows.
    for (int k = 0; k < 3; ++k) {
        for (const auto &[at, name] : kStopPoints) {
            QTest::addRow("file %d, %s, older container", k, name) << k << at << true;
            QTest::addRow("file %d, %s, no container", k, name) << k << at << false;
        }
    }
}

void TestEncryptThread::stopWhileWriting()
{
    QFETCH(int, k);
    QFETCH(StopAt, at);
    QFETCH(bool, older);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QStringList files = MakeTree(src, {5000, 5000, 5000});
    const QString container = backup + QStringLiteral("/box.ENC");
    if (older)
        WriteBytes(container, "older container");

    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, backup);
    auto *job = new EncryptThread(files, &owner);
    // The hook stops the job only once, the first time file k reaches the point; later blocks of
    // the same file are ignored.
    bool fired = false;
    auto stopAt = [job, k, &fired](int i) {
        if (i == k && !fired) {
            fired = true;
            StopFrom(job);
        }
    };
    StopOn(job, at, stopAt, [&files](const QString &f) { return int(files.indexOf(f)); });
    QVERIFY(Run(job, &owner));
    QVERIFY(fired);
    QCOMPARE(job->outcome(), Outcome::Stopped);
    QVERIFY(job->failureReason().isEmpty());
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    if (older) {
        // An older container at the same path must survive intact, so a stopped write never
        // replaces it.
        QCOMPARE(ReadBytes(container), QByteArray("older container"));
        QCOMPARE(Tree(backup), QStringList{QStringLiteral("box.ENC")});
    } else {
        // With no older container, a stopped write must leave no container at all.
        QCOMPARE(Tree(backup), QStringList());
    }
    // No file after k was started.
    for (const FakeJobOwner::Event &e : owner.EventsNamed(QStringLiteral("InsertPro")))
        QVERIFY(e.args.at(0).toInt() <= k);
}

void TestEncryptThread::stopWhileRestoring_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<StopAt>("at");
    for (int k = 0; k < 3; ++k) {
        for (const auto &[at, name] : kStopPoints)
            QTest::addRow("file %d, %s", k,
                          at == StopAt::FileCheckPoint ? "entry check point" : name)
                << k << at;
    }
}

void TestEncryptThread::stopWhileRestoring()
{
    QFETCH(int, k);
    QFETCH(StopAt, at);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QList<qint64> sizes{5000, 5000, 5000};
    const QStringList files = MakeTree(src, sizes);
    QCOMPARE(Pack(files, src, backup), Outcome::Done);
    // A file already at k's target shows whether the stopped entry touched it.
    const QString earlier = restore + QLatin1Char('/') + TreePath(k);
    WriteBytes(earlier, "earlier content");

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    bool fired = false;
    auto stopAt = [job, k, &fired](int i) {
        if (i == k && !fired) {
            fired = true;
            StopFrom(job);
        }
    };
    StopOn(job, at, stopAt, nullptr);
    QVERIFY(Run(job, &owner));
    QVERIFY(fired);
    QCOMPARE(job->outcome(), Outcome::Stopped);
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));

    // Files before k come back in full; file k keeps its earlier content, and no later file
    // appears.
    QStringList expected;
    for (int i = 0; i < k; ++i) {
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + TreePath(i)),
                 Pattern(5000, quint32(i + 1)));
        expected.append(TreePath(i));
    }
    QCOMPARE(ReadBytes(earlier), QByteArray("earlier content"));
    expected.append(TreePath(k));
    // Only the folders of those files, and no half-written or later file.
    QStringList files_;
    // Tree also lists folders; only files are compared.
    for (const QString &p : Tree(restore)) {
        if (QFileInfo(restore + QLatin1Char('/') + p).isFile())
            files_.append(p);
    }
    expected.sort();
    QCOMPARE(files_, expected);
}

void TestEncryptThread::scanContainers()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QStringList files = MakeTree(src, {10, 2000});
    QCOMPARE(Pack(files, src, backup), Outcome::Done);
    const QString container = backup + QStringLiteral("/box.ENC");

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    // The job lives on the stack and is not handed to Run; ScanContainers runs on this thread.
    EncryptThread job(container, &owner);
    // The same good container twice, with a missing one between them.
    job.ScanContainers({container, dirs.path() + QStringLiteral("/missing.ENC"), container});
    QCOMPARE(ReadBytes(restore + QLatin1Char('/') + TreePath(1)), Pattern(2000, 2));
    // Restored once, then the scan ended at the missing container.
    QCOMPARE(owner.EventsNamed(QStringLiteral("AddRowDec")).size(), 2);
    QCOMPARE(job.outcome(), Outcome::Failed);
}

namespace {

// On Linux, /proc/self/task holds one directory for each thread of the process.
int ThreadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// Each job's reading and cipher threads end with it, however it ends.
void TestEncryptThread::jobsLeaveNoThreadBehind()
{
    if (!QFileInfo::exists(QStringLiteral("/proc/self/task")))
        QSKIP("no /proc here");
    JobFolders dirs;
    const QStringList files = MakeTree(dirs.src(), {3000, 2 * 1048576, 0});
    // Whatever the library starts once for good is there before counting.
    QCOMPARE(Pack(files, dirs.src(), dirs.backup()), Outcome::Done);
    QCOMPARE(Unpack(dirs.container(), dirs.restore()), Outcome::Done);
    const int before = ThreadsOfThisProcess();
    // Each of ten rounds has a finished pack, a finished restore, a stopped pack and a failed
    // restore, so any kind of job that left a thread behind would add ten.
    for (int round = 0; round < 10; ++round) {
        QCOMPARE(Pack(files, dirs.src(), dirs.backup()), Outcome::Done);
        QCOMPARE(Unpack(dirs.container(), dirs.restore()), Outcome::Done);
        // Stopped while its data was read ahead.
        FakeJobOwner owner;
        SetUpEncrypt(&owner, dirs.src(), dirs.backup(), QStringLiteral("stopped"));
        auto *job = new EncryptThread(files, &owner);
        connect(
            job, &EncryptThread::Signal_InsertPro, job, [job](int, int) { StopFrom(job); },
            Qt::DirectConnection);
        QVERIFY(Run(job, &owner));
        QCOMPARE(job->outcome(), Outcome::Stopped);
        // Failed on a container cut short.
        QFile::resize(dirs.container(), QFileInfo(dirs.container()).size() - 10);
        QCOMPARE(Unpack(dirs.container(), dirs.restore()), Outcome::Failed);
    }
    // A finished thread may take a moment to leave the process's list,
    // one counted before as well.
    QTRY_VERIFY(ThreadsOfThisProcess() <= before);
}

// GUI-less main: the tests only need an event loop and signals, not widgets.
QTEST_GUILESS_MAIN(TestEncryptThread)
#include "tst_encryptthread.moc"
