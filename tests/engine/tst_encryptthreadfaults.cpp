/*
 * Puts the backup job (an EncryptThread built from a list of sources) and the restore job (one
 * built from a container path) through broken folders, changing sources, full or failing devices,
 * cut or altered containers and a refusing cipher. It also puts ContainerReader on its own through
 * cut containers and trailing bytes. Most tests build folders with the JobFixture helpers, set up
 * a FakeJobOwner, run the job and then check the outcome, the exact failure text, the owner's
 * events and the file tree before and after. Some tests call ReadContainer, WriteContainerTo or
 * ReadContainerFrom on the calling thread, some with a FailingDevice, so a fault lands at an exact
 * byte. The process-wide hooks (SetRunHook, SetLinkStep, CipherKeys::Install) are cleared again by
 * each test that sets them. The byte offsets used throughout follow SmallContainer's layout.
 */
#include "analysisselectsrcthread.h"
#include "bindingpermissions.h"
#include "cipherkeys.h"
#include "containerreader.h"
#include "encryptthread.h"
#include "failingdevice.h"
#include "fakejobowner.h"
#include "jobfixture.h"
#include "jobfolders.h"
#include "restoretarget.h"
#include "sourcereadahead.h"
#include "threadend.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace JobFixture;
using Outcome = EncryptThread::Outcome;
using TestData::PutLe32;

namespace {

// A reason as the user reads it after a warning's text.
QString InBrackets(const QString &reason)
{
    // Puts the reason between full-width brackets, the form the expected failure texts end with.
    // For example, a missing backup folder's text ends with the bracketed system text for ENOENT.
    return QStringLiteral("（") + reason + QStringLiteral("）");
}

// The running system's own wording for an error number, decoded from the local 8-bit encoding.
// Expected texts therefore follow the system's language rather than fixed words.
QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Two small files, the second of two blocks: 800 + (420 + 5) + (420 + 1030).
struct SmallContainer
{
    // The packed container, left empty when packing did not end Done; each caller checks for that
    // before using it. Its size is 800 + 425 + 1450 = 2675 bytes, which containerCutAtEveryOffset
    // and readerErrorAtEveryCut both check.
    QByteArray bytes;
    // Each file's bytes, in the same order as names: 5 bytes of pattern 1, then 1030 bytes of
    // pattern 2.
    QList<QByteArray> contents;
    // The second name lies in a subfolder, so restoring it means making a folder first.
    QStringList names; // relative to the base directory
};

// Faults made to the middle one of three sources. Removed, Folder and Fifo are in place before the
// job starts; Grows and Shrinks are made from the progress signal once the job has begun that
// file.
enum class SourceFault { Removed, Folder, Fifo, Grows, Shrinks };
// What stands at the path of a container to restore.
enum class AtContainer { Missing, File, Unreadable, Folder };

// What another program does to a source while the job reads it.
enum class Change { Rewritten, Grown, Shrunk, Replaced, Touched };
// Faults for the backup job. The first three spoil the backup folder, so the failure names the
// container; the last three spoil the second source, so the failure names that file.
enum class WriterFault {
    BackupMissing,
    BackupIsFile,
    BackupReadOnly,
    SourceRemoved,
    SourceFolder,
    SourceUnreadable
};
// The text of a job that is made not to fit its field, or made unfit for GBK.
enum class FieldText {
    Source,
    SourceEmoji,
    Base,
    BaseEmoji,
    Container,
    User,
    Password,
    PasswordEmoji
};

// Writes the two files below workDir/src, packs them with src as the base into
// workDir/backup/box.ENC, and reads that container back as bytes.
SmallContainer MakeSmallContainer(const QString &workDir)
{
    SmallContainer c;
    const QString src = workDir + QStringLiteral("/src");
    const QString backup = workDir + QStringLiteral("/backup");
    QDir().mkpath(backup);
    c.names = QStringList{QStringLiteral("a.txt"), QStringLiteral("文件夹/b.bin")};
    c.contents = QList<QByteArray>{Pattern(5, 1), Pattern(1030, 2)};
    QStringList files;
    for (int k = 0; k < 2; ++k) {
        files.append(src + QLatin1Char('/') + c.names.at(k));
        WriteBytes(files.last(), c.contents.at(k));
    }
    // When packing fails, bytes stays empty instead of failing here, and the caller's own check
    // reports it.
    if (Pack(files, src, backup) == Outcome::Done)
        c.bytes = ReadBytes(backup + QStringLiteral("/box.ENC"));
    return c;
}

// Restores bytes as a container in the calling thread, so a test can do it
// thousands of times; returns the outcome.
Outcome RestoreInPlace(const QByteArray &bytes, const QString &workDir, const QString &restore)
{
    // Every call writes over the same file, so a loop can call this for each of thousands of cuts
    // without piling up files.
    const QString path = workDir + QStringLiteral("/damaged.ENC");
    WriteBytes(path, bytes);
    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    EncryptThread job(path, &owner);
    // ReadContainer is called directly instead of starting the thread, so the outcome is settled
    // as soon as the call returns.
    job.ReadContainer(path);
    return job.outcome();
}

// Changes a source of size bytes as another program might; false when
// the change could not be made.
bool ChangeSource(const QString &path, Change change, qint64 size)
{
    // Encoded once for the system calls below, which take byte paths.
    const QByteArray name = QFile::encodeName(path);
    switch (change) {
    case Change::Rewritten: {
        // Other bytes in place, as dd conv=notrunc writes them.
        QFile file(path);
        // ReadWrite does not truncate, so the file keeps its length and only its bytes change:
        // size bytes of pattern 99 over the old ones.
        return file.open(QIODevice::ReadWrite) && file.write(Pattern(size, 99)) == size;
    }
    case Change::Grown: {
        QFile file(path);
        // Four bytes more at the end, so the size no longer matches what was measured.
        return file.open(QIODevice::Append) && file.write("more") == 4;
    }
    case Change::Shrunk:
        // Half the size, rounded down: a 3000-byte source becomes 1500 bytes and an empty one
        // stays empty.
        return QFile::resize(path, size / 2);
    // After the rename, the source path names another file of the same size holding pattern 77.
    case Change::Replaced:
        // Saved aside and renamed over it, as editors save.
        return WriteBytes(path + QStringLiteral(".new"), Pattern(size, 77)) &&
               ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                        name.constData()) == 0;
    case Change::Touched: {
        // UTIME_OMIT keeps the access time and UTIME_NOW sets the modification time, so only the
        // time changes, not the bytes or the size.
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
    }
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

// Registered so that QTest data columns can hold these enums and QFETCH can read them back.
Q_DECLARE_METATYPE(SourceFault)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(WriterFault)
Q_DECLARE_METATYPE(AtContainer)
Q_DECLARE_METATYPE(FieldText)

class TestEncryptThreadFaults : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs each test slot once for every row its _data slot adds; slots without a _data slot
    // run once.
    void writerFailures_data();
    void writerFailures();
    void sourceShrinksWhileWritten();
    void changedWhileRead_data();
    void changedWhileRead();
    void sourceFaultSurfacesAtItsFile_data();
    void sourceFaultSurfacesAtItsFile();
    void fullDevice_data();
    void fullDevice();
    void fieldsThatDoNotFit_data();
    void fieldsThatDoNotFit();
    void refusedSelections_data();
    void refusedSelections();

    void readerFailures_data();
    void readerFailures();
    void restoreTargetNotWritable();
    void restoreFolderNotWritable_data();
    void restoreFolderNotWritable();
    void uncreatableEntriesArePassedOver_data();
    void uncreatableEntriesArePassedOver();
    void linkStepFails_data();
    void linkStepFails();
    void readFault_data();
    void readFault();
    void containerCutAtEveryOffset();
    void readerErrorAtEveryCut();
    void extremeFields_data();
    void extremeFields();
    void bytesAfterTheLastEntry_data();
    void bytesAfterTheLastEntry();
    void cipherRefusesItsKey_data();
    void cipherRefusesItsKey();
};

void TestEncryptThreadFaults::writerFailures_data()
{
    // Each fault gets two rows, with and without an older container at the path, so the test can
    // check that an older container survives byte for byte.
    QTest::addColumn<WriterFault>("fault");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("reason"); // after the warning's text; empty: none
    // Each fault with its row name and the reason its failure text must end with.
    const struct
    {
        WriterFault fault;
        const char *name;
        QString reason;
    } faults[] = {
        {WriterFault::BackupMissing, "backup directory missing", InBrackets(SystemText(ENOENT))},
        {WriterFault::BackupIsFile, "backup directory is a file", InBrackets(SystemText(ENOTDIR))},
        {WriterFault::BackupReadOnly, "backup directory read-only",
         InBrackets(QStringLiteral("没有权限"))},
        {WriterFault::SourceRemoved, "source removed", InBrackets(SystemText(ENOENT))},
        // Refused for what it is: no system call failed.
        {WriterFault::SourceFolder, "source replaced by a folder", QString()},
        {WriterFault::SourceUnreadable, "source unreadable",
         InBrackets(QStringLiteral("没有权限"))},
    };
    // Row names come from the fault's name with %s, so each name appears twice, once for each
    // value of older.
    for (const auto &f : faults) {
        QTest::addRow("%s, older container", f.name) << f.fault << true << f.reason;
        QTest::addRow("%s, no container", f.name) << f.fault << false << f.reason;
    }
}

void TestEncryptThreadFaults::writerFailures()
{
    QFETCH(WriterFault, fault);
    QFETCH(bool, older);
    QFETCH(QString, reason);
    const JobFolders dirs;
    const QString src = dirs.src();
    QString backup = dirs.backup();
    QStringList files;
    // Three sources of 3000 bytes each; the source faults all spoil the second one.
    for (int k = 0; k < 3; ++k) {
        files.append(src + QStringLiteral("/f%1.txt").arg(k));
        WriteBytes(files.last(), Pattern(3000, quint32(k)));
    }
    const QString container = backup + QStringLiteral("/box.ENC");
    // Bytes at the container path that the failed job must leave exactly as they are.
    if (older)
        WriteBytes(container, "older container");

    // named is the path the failure text must contain: the second source by default, or the backup
    // folder for the three folder faults.
    QString named = files.at(1);
    switch (fault) {
    case WriterFault::BackupMissing:
        // A folder that was never made under the job's folders.
        backup = dirs.path() + QStringLiteral("/missing");
        named = backup;
        break;
    case WriterFault::BackupIsFile:
        // The first source, a plain file, is given as the backup folder, so the container path
        // lies below a file.
        backup = files.at(0);
        named = backup;
        break;
    case WriterFault::BackupReadOnly:
        // Owner read and search only: the folder can be listed, but nothing can be made in it.
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner | QFile::ExeOwner));
        named = backup;
        break;
    case WriterFault::SourceRemoved:
        QVERIFY(QFile::remove(files.at(1)));
        break;
    case WriterFault::SourceFolder:
        QVERIFY(QFile::remove(files.at(1)));
        QVERIFY(QDir().mkpath(files.at(1)));
        break;
    case WriterFault::SourceUnreadable:
        // An empty permission set, so the file cannot be opened for reading.
        QVERIFY(QFile::setPermissions(files.at(1), QFileDevice::Permissions()));
        break;
    }
    // A snapshot of every path under the job's folders, compared after the run so that any partial
    // or temporary file left behind shows up.
    const QStringList before = Tree(dirs.path());

    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, backup);
    auto *job = new EncryptThread(files, &owner);
    {
        // The job's threads start bound by the permissions, also as root.
        const BindingPermissions binding;
        QVERIFY(binding.isValid());
        QVERIFY(Run(job, &owner));
    }
    // Gives the backup folder its write bit back before any check, so a failing check cannot
    // return early and leave the folder read-only after BackupReadOnly.
    QFile::setPermissions(dirs.path() + QStringLiteral("/backup"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY2(job->failureReason().contains(named), qPrintable(job->failureReason()));
    // The three folder faults fail while writing the container; the rest fail while reading the
    // second source.
    const bool atContainer = fault == WriterFault::BackupMissing ||
                             fault == WriterFault::BackupIsFile ||
                             fault == WriterFault::BackupReadOnly;
    // The whole text is fixed: a lead naming either the container or the second source, then the
    // bracketed reason, or nothing for SourceFolder. For BackupIsFile, the container path is the
    // first source followed by /box.ENC.
    QCOMPARE(job->failureReason(),
             (atContainer
                  ? QStringLiteral("无法写入备份文件：") + backup + QStringLiteral("/box.ENC")
                  : QStringLiteral("无法读取源文件：") + files.at(1)) +
                 reason);
    // Quit is the owner's last event even though the job failed.
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    QCOMPARE(Tree(dirs.path()), before);
    if (older)
        QCOMPARE(ReadBytes(container), QByteArray("older container"));
}

void TestEncryptThreadFaults::sourceShrinksWhileWritten()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    // A 100-byte file comes first, so the signal for index 1 refers to the 5000-byte second
    // source.
    const QStringList files{src + QStringLiteral("/a"), src + QStringLiteral("/b")};
    WriteBytes(files.at(0), Pattern(100, 1));
    WriteBytes(files.at(1), Pattern(5000, 2));
    const QStringList before = Tree(dirs.path());

    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, backup);
    auto *job = new EncryptThread(files, &owner);
    // Measured at 5000 bytes, then cut to 2500 before its blocks are read.
    connect(
        job, &EncryptThread::Signal_InsertPro, job,
        [&files](int i, int) {
            // Only the second source is cut; the first is left whole.
            if (i == 1)
                QFile::resize(files.at(1), 2500);
        },
        Qt::DirectConnection);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY(job->failureReason().contains(files.at(1)));
    // Nothing under the job's folders changes, so no container is left.
    QCOMPARE(Tree(dirs.path()), before);
}

void TestEncryptThreadFaults::changedWhileRead_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("at"); // bytes of it read when it changes
    // The job reads a source in runs of this many bytes. The first row's source is three runs and
    // 100 bytes long and is changed after one run.
    const qint64 run = AheadQueue::kRunBytes;
    const std::pair<Change, const char *> changes[] = {
        {Change::Rewritten, "rewritten in place"},
        {Change::Grown, "grown"},
        {Change::Shrunk, "shrunk"},
        {Change::Replaced, "replaced by another file"},
        {Change::Touched, "touched"},
    };
    for (const auto &[change, name] : changes) {
        // When at equals run, the hook fires after the first run, with two full runs and 100 bytes
        // still unread.
        QTest::addRow("%s between two runs", name) << change << 3 * run + 100 << run;
        // A 3000-byte source is changed only after all 3000 bytes have been read, so the job must
        // notice the change after it has finished reading.
        QTest::addRow("%s after its only run", name) << change << qint64(3000) << qint64(3000);
        // Rewriting an empty file writes no bytes, and halving it leaves it empty. An empty source
        // would come through those two changes unchanged, so they get no empty row.
        if (change != Change::Rewritten && change != Change::Shrunk)
            QTest::addRow("empty, %s once open", name) << change << qint64(0) << qint64(0);
    }
}

// A source that another program changes while the job reads it is not
// stored as if it had been read whole: the job fails naming it, and no
// container is written over the older one.
void TestEncryptThreadFaults::changedWhileRead()
{
    QFETCH(Change, change);
    QFETCH(qint64, size);
    QFETCH(qint64, at);
    const JobFolders dirs;
    const QStringList files{dirs.src() + QStringLiteral("/a"), dirs.src() + QStringLiteral("/b"),
                            dirs.src() + QStringLiteral("/c")};
    // Only the middle source takes the row's size; the other two are 1000 bytes each.
    const QList<qint64> sizes{1000, size, 1000};
    for (int k = 0; k < files.size(); ++k) {
        QVERIFY(WriteBytes(files.at(k), Pattern(sizes.at(k), quint32(k + 1))));
        // Times of long ago: the system's clock moves in ticks, and a file
        // written again within the tick it was made in keeps its times.
        const timespec long_ago[2] = {{978307200, 0}, {978307200, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(files.at(k)).constData(), long_ago, 0), 0);
    }
    const QString bad = files.at(1);
    QVERIFY(WriteBytes(dirs.container(), "older container"));

    // Atomic because the hook may be called on a thread other than this one. fired counts matching
    // calls so the test can prove exactly one change was made.
    std::atomic<int> fired{0};
    std::atomic<bool> changed{false};
    // Called with a source and how many of its bytes are read so far. fetch_add returns the count
    // before it adds, so only the first call that matches the bad source at the chosen point makes
    // the change.
    SourceReadAhead::SetRunHook([&](const QString &path, qint64 read) {
        if (path == bad && read == at && fired.fetch_add(1) == 0)
            changed.store(ChangeSource(bad, change, size));
    });
    // Clears the process-wide hook on every way out of the test, so it cannot fire in later tests.
    const auto noHook = qScopeGuard([] { SourceReadAhead::SetRunHook({}); });
    FakeJobOwner owner;
    SetUpEncrypt(&owner, dirs.src(), dirs.backup());
    auto *job = new EncryptThread(files, &owner);
    QVERIFY(Run(job, &owner));
    // The hook fired once at the chosen point, so the failure below comes from the change and not
    // from some other cause.
    QCOMPARE(fired.load(), 1);
    // Guards against a pass caused by a change that ChangeSource could not make.
    QVERIFY(changed.load());
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(job->failureReason(), QStringLiteral("文件在读取时被改动：%1").arg(bad));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    // The backup folder holds only the older container; no new or temporary file sits beside it.
    QCOMPARE(Tree(dirs.backup()), QStringList{QStringLiteral("box.ENC")});
    QCOMPARE(ReadBytes(dirs.container()), QByteArray("older container"));
}

void TestEncryptThreadFaults::sourceFaultSurfacesAtItsFile_data()
{
    QTest::addColumn<SourceFault>("fault");
    QTest::addColumn<bool>("measured"); // its entry was begun before the fault showed
    // The first three rows set their fault before the job starts, and because measured is false
    // they expect no progress row for the bad file.
    QTest::newRow("removed") << SourceFault::Removed << false;
    QTest::newRow("replaced by a folder") << SourceFault::Folder << false;
    QTest::newRow("replaced by a pipe") << SourceFault::Fifo << false;
    // These two rows change the file from the progress signal, after the file's row has begun.
    QTest::newRow("grows while written") << SourceFault::Grows << true;
    QTest::newRow("shrinks while written") << SourceFault::Shrinks << true;
}

// However far the job has read ahead, a bad source fails it at that file:
// after its preview, check point and label, and for a file that changed
// while it was read, before its last block; the container is not kept.
void TestEncryptThreadFaults::sourceFaultSurfacesAtItsFile()
{
    QFETCH(SourceFault, fault);
    QFETCH(bool, measured);
    JobFolders dirs;
    const QStringList files{dirs.src() + QStringLiteral("/a"), dirs.src() + QStringLiteral("/b"),
                            dirs.src() + QStringLiteral("/c")};
    // Three sources of 5000 bytes, each with its own pattern.
    for (int k = 0; k < files.size(); ++k)
        QVERIFY(WriteBytes(files.at(k), Pattern(5000, quint32(k + 1))));
    const QString bad = files.at(1);
    switch (fault) {
    case SourceFault::Removed:
        QVERIFY(QFile::remove(bad));
        break;
    case SourceFault::Folder:
        QVERIFY(QFile::remove(bad));
        QVERIFY(QDir().mkpath(bad));
        break;
    case SourceFault::Fifo:
        QVERIFY(QFile::remove(bad));
        // A named pipe. A plain open for reading would block until a writer came, so the test
        // would hang if the job simply opened it.
        QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        break;
    case SourceFault::Grows:
    case SourceFault::Shrinks:
        break;
    }

    FakeJobOwner owner;
    SetUpEncrypt(&owner, dirs.src(), dirs.backup());
    auto *job = new EncryptThread(files, &owner);
    // As in sourceShrinksWhileWritten, the handler runs in the emitting thread when the signal is
    // emitted, before the job reads on.
    connect(
        job, &EncryptThread::Signal_InsertPro, job,
        [&](int i, int) {
            if (i != 1)
                return;
            if (fault == SourceFault::Shrinks)
                QFile::resize(bad, 2500);
            else if (fault == SourceFault::Grows)
                WriteBytes(bad, Pattern(8000, 2));
        },
        Qt::DirectConnection);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY2(job->failureReason().contains(bad), qPrintable(job->failureReason()));
    // The backup folder is empty: no container was kept, temporary or not.
    QCOMPARE(Tree(dirs.backup()), QStringList());

    const QList<FakeJobOwner::Event> &ev = owner.events;
    qsizetype at = 0;
    // Finds the bad file's preview event. The events right after it must be its label, then either
    // Quit or that file's progress row.
    while (at < ev.size() && !(ev.at(at).name == QLatin1String("Slot_UpdateThumbnail") &&
                               ev.at(at).args.at(0).toString() == bad))
        ++at;
    // Both of the following events must exist before they are indexed.
    QVERIFY(at + 2 < ev.size());
    QCOMPARE(ev.at(at + 1).name, QStringLiteral("Label"));
    if (!measured) {
        QCOMPARE(ev.at(at + 2).name, QStringLiteral("Quit"));
        return;
    }
    QCOMPARE(ev.at(at + 2).name, QStringLiteral("InsertPro"));
    // Adds up the bytes reported for file 1. A total below its 5000 bytes shows the job stopped
    // before that file's last block.
    int handled = 0;
    for (const FakeJobOwner::Event &e : owner.EventsNamed(QStringLiteral("HandlePro")))
        handled += e.args.at(0).toInt() == 1 ? e.args.at(1).toInt() : 0;
    QVERIFY(handled < 5000);
    QCOMPARE(ev.last().name, QStringLiteral("Quit"));
    // The last progress row begun belongs to the bad file, so the third file was never started.
    QVERIFY(owner.EventsNamed(QStringLiteral("InsertPro")).last().args.at(0).toInt() == 1);
}

void TestEncryptThreadFaults::fullDevice_data()
{
    // How many bytes the device takes before every write fails. With files of 3000 and 10 bytes,
    // the whole container is 800 + 420 + 3000 + 420 + 10 = 4650 bytes.
    QTest::addColumn<qint64>("room");
    QTest::newRow("nothing") << qint64(0);
    QTest::newRow("inside the header") << qint64(799);
    QTest::newRow("header only") << qint64(800);
    QTest::newRow("inside the first entry") << qint64(1000);
    // 1220 bytes of header and first entry record, then 1500 of the first file's 3000 data bytes.
    QTest::newRow("inside the first data") << qint64(1220 + 1500);
    // 4649 bytes: all but the container's last byte.
    QTest::newRow("one byte short") << qint64(800 + 420 + 3000 + 420 + 10 - 1);
}

void TestEncryptThreadFaults::fullDevice()
{
    QFETCH(qint64, room);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QStringList files{src + QStringLiteral("/a"), src + QStringLiteral("/b")};
    WriteBytes(files.at(0), Pattern(3000, 1));
    WriteBytes(files.at(1), Pattern(10, 2));
    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, dirs.path());
    EncryptThread job(files, &owner);
    // A device that accepts room bytes and then fails. Unbuffered means no buffer in the device
    // sits between the job and the fault.
    FailingDevice device(room);
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Written on the calling thread; the call returns false once the device fails.
    QVERIFY(!job.WriteContainerTo(&device, dirs.path() + QStringLiteral("/box.ENC")));
    QCOMPARE(job.outcome(), Outcome::Failed);
    QVERIFY(!job.failureReason().isEmpty());

    // A 1 MiB device holds the whole container, which shows that the smaller rows failed only for
    // lack of room.
    FailingDevice roomy(1 << 20);
    QVERIFY(roomy.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EncryptThread again(files, &owner);
    QVERIFY(again.WriteContainerTo(&roomy, dirs.path() + QStringLiteral("/box.ENC")));
    // The bytes written match the layout exactly: header, two entry records and the files' bytes,
    // with nothing in between.
    QCOMPARE(roomy.data().size(), 800 + 420 + 3000 + 420 + 10);
}

void TestEncryptThreadFaults::fieldsThatDoNotFit_data()
{
    QTest::addColumn<FieldText>("what");
    QTest::addColumn<int>("length"); // bytes in GBK
    QTest::addColumn<bool>("fits");
    // Source paths may take 196 bytes; 197 is one too many.
    QTest::newRow("source path of 196 bytes") << FieldText::Source << 196 << true;
    QTest::newRow("source path of 197 bytes") << FieldText::Source << 197 << false;
    // A character that GBK cannot encode is refused at any length; rows like this one do not use
    // the length column.
    QTest::newRow("source path GBK cannot hold") << FieldText::SourceEmoji << 0 << false;
    // The base counts with its slash, so 195 bytes plus the slash makes the same limit of 196.
    QTest::newRow("base directory of 195 bytes and its slash") << FieldText::Base << 195 << true;
    QTest::newRow("base directory of 196 bytes and its slash") << FieldText::Base << 196 << false;
    QTest::newRow("base directory GBK cannot hold") << FieldText::BaseEmoji << 0 << false;
    QTest::newRow("container path of 197 bytes") << FieldText::Container << 197 << false;
    // User names may take 39 bytes and passwords 199; one more byte is refused.
    QTest::newRow("user name of 39 bytes") << FieldText::User << 39 << true;
    QTest::newRow("user name of 40 bytes") << FieldText::User << 40 << false;
    QTest::newRow("password of 199 bytes") << FieldText::Password << 199 << true;
    QTest::newRow("password of 200 bytes") << FieldText::Password << 200 << false;
    QTest::newRow("password GBK cannot hold") << FieldText::PasswordEmoji << 0 << false;
}

void TestEncryptThreadFaults::fieldsThatDoNotFit()
{
    QFETCH(FieldText, what);
    QFETCH(int, length);
    QFETCH(bool, fits);
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // A path of exactly n bytes below root: folders of 50 letters, then a
    // file name that makes up the rest.
    auto pathOf = [&root](int n) {
        QString path = root;
        // Lengths count characters, which equal bytes while root is ASCII. With a 20-character
        // root and n = 196, three folders bring the path to 173, and the file name takes 196 − 173
        // − 1 = 22.
        while (n - path.size() > 60)
            path += QLatin1Char('/') + QString(50, QLatin1Char('d'));
        return path + QLatin1Char('/') + QString(n - path.size() - 1, QLatin1Char('f'));
    };
    QString src = root + QStringLiteral("/src");
    QString backup = root + QStringLiteral("/backup");
    QString file = src + QStringLiteral("/a.txt");
    QString named;
    FakeJobOwner owner;
    // Set up with the default folders first; each case below then changes only the one field it
    // tests.
    SetUpEncrypt(&owner, src, backup);
    switch (what) {
    case FieldText::Source:
        file = pathOf(length);
        named = file;
        break;
    case FieldText::SourceEmoji:
        file = src + QStringLiteral("/smile\U0001F600.txt");
        named = file;
        break;
    case FieldText::Base:
        src = pathOf(length);
        // curDir is the base the owner hands the job; only the base changes, not the source file.
        owner.curDir = src;
        named = src;
        break;
    case FieldText::BaseEmoji:
        src = root + QStringLiteral("/\U0001F600");
        owner.curDir = src;
        file = src + QStringLiteral("/a.txt");
        named = src;
        break;
    case FieldText::Container:
        // Adding those 8 characters makes the container path 197 bytes long.
        backup = pathOf(length - 8); // "/box.ENC"
        owner.backupDir = backup;
        named = backup;
        break;
    case FieldText::User:
        // length / 2 copies of a two-byte GBK character, plus one letter when length is odd: 39
        // gives 19 × 2 + 1 = 39 bytes.
        owner.loginUser =
            QString(length / 2, QChar(0x7528)) + QString(length % 2, QLatin1Char('u')); // 用
        named = QStringLiteral("用户名");
        break;
    case FieldText::Password:
        owner.loginPasswd =
            QString(length / 2, QChar(0x5bc6)) + QString(length % 2, QLatin1Char('p')); // 密
        named = QStringLiteral("密码");
        break;
    case FieldText::PasswordEmoji:
        owner.loginPasswd = QStringLiteral("pass\U0001F600");
        named = QStringLiteral("密码");
        break;
    }
    // Written after the switch, so the source lands at whatever path the case chose.
    QVERIFY(WriteBytes(file, "data"));
    // Also makes a backup path built by pathOf, which does not exist yet.
    QDir().mkpath(backup);
    const QStringList before = Tree(root);

    auto *job = new EncryptThread(QStringList{file}, &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    // A fitting job must leave a container that restores Done, not merely end Done.
    if (fits) {
        QCOMPARE(job->outcome(), Outcome::Done);
        const QString restore = root + QStringLiteral("/restore");
        QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore), Outcome::Done);
        return;
    }
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY2(job->failureReason().contains(named), qPrintable(job->failureReason()));
    QCOMPARE(Tree(root), before);
    // No progress row: the fields are checked before any file is begun.
    QVERIFY(owner.EventsNamed(QStringLiteral("InsertPro")).isEmpty());
}

void TestEncryptThreadFaults::refusedSelections_data()
{
    // In the sources and the text %S stands for the source folder, %LONG for
    // a path of 200 bytes below it and %BAD for a path as the walk hands on
    // a name that is not UTF-8; a source ending with "/" is a folder the walk
    // could not read. walked: %S/F is dropped for the walk instead, with a
    // readable file on either side of a name that is not UTF-8 and a folder
    // of mode 000, and the walk's list goes to the job.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<bool>("walked");
    QTest::addColumn<QString>("text");
    // The text for more than one refused source: the count, then the first one found, then a
    // trailing marker.
    const QString several =
        QStringLiteral("%1个文件或文件夹无法备份（无法读取、路径过长或含有无法保存的字符）：%2 等");
    const QString doesNotFit = QStringLiteral("路径过长或含有无法保存的字符：%1");
    const QString folder = QStringLiteral("无法读取文件夹：%1");

    QTest::newRow("one unreadable folder")
        << QStringList{"%S/dir/"} << false << folder.arg("%S/dir");
    QTest::newRow("one overlong path") << QStringList{"%LONG"} << false << doesNotFit.arg("%LONG");
    QTest::newRow("one undecodable path") << QStringList{"%BAD"} << false << doesNotFit.arg("%BAD");
    QTest::newRow("one unreadable folder among readable files")
        << QStringList{"%S/a.txt", "%S/dir/", "%S/b.txt"} << false << folder.arg("%S/dir");
    QTest::newRow("one overlong path among readable files")
        << QStringList{"%S/a.txt", "%S/b.txt", "%LONG"} << false << doesNotFit.arg("%LONG");
    QTest::newRow("two unreadable folders")
        << QStringList{"%S/dir/", "%S/other/"} << false << several.arg(2).arg("%S/dir");
    // With every source refused, the count is 3 and the first in list order is named.
    QTest::newRow("several of mixed kinds")
        << QStringList{"%S/dir/", "%LONG", "%BAD"} << false << several.arg(3).arg("%S/dir");
    // Readable files do not add to the count (3 of 6 sources), and the first refused source in
    // list order, %BAD, is named.
    QTest::newRow("several of mixed kinds among readable files")
        << QStringList{"%S/a.txt", "%BAD", "%S/b.txt", "%S/dir/", "%LONG", "%S/c.txt"} << false
        << several.arg(3).arg("%BAD");
    // The walk yields four paths. Two are refused, the undecodable name and the locked folder, and
    // the undecodable one comes first in the walk's sorted list.
    QTest::newRow("the walk's list")
        << QStringList{"%S/F"} << true << several.arg(2).arg("%S/F/bad\uFFFD\uFFFD.bin");
}

// A selection holding what cannot go into a container is refused whole
// before anything is written: no file is begun, nothing under the backup
// folder changes, and the text names the first such source and how many.
void TestEncryptThreadFaults::refusedSelections()
{
    QFETCH(QStringList, sources);
    QFETCH(bool, walked);
    QFETCH(QString, text);
    JobFolders dirs;
    const QString src = dirs.src();
    // %LONG becomes the source folder, a slash and 200 letters. %BAD gets two replacement
    // characters in its name, the form the walk gives a name that is not UTF-8.
    const auto fill = [&src](QString s) {
        return s.replace(QStringLiteral("%LONG"), src + QLatin1Char('/') + QString(200, 'l'))
            .replace(QStringLiteral("%BAD"), src + QStringLiteral("/bad\uFFFD\uFFFD.bin"))
            .replace(QStringLiteral("%S"), src);
    };
    // dir and other are real folders with a file each; a source written as "%S/dir/" names such a
    // folder with a trailing slash.
    for (const char *name : {"a.txt", "b.txt", "c.txt", "dir/x", "other/x"})
        QVERIFY(WriteBytes(src + QLatin1Char('/') + QLatin1String(name), Pattern(3000, 1)));
    QVERIFY(WriteBytes(dirs.container(), "older container"));

    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, dirs.backup());
    QStringList files;
    for (const QString &source : sources)
        files.append(fill(source));
    const QString f = src + QStringLiteral("/F");
    const QByteArray locked = QFile::encodeName(f + QStringLiteral("/locked"));
    const QByteArray bad = QFile::encodeName(f) + "/bad\xff\xfe.bin";
    // Runs on every way out, giving the locked folder its mode back and removing the file made by
    // byte path.
    const auto cleanUp = qScopeGuard([&] {
        ::chmod(locked.constData(), 0755);
        ::unlink(bad.constData()); // a name Qt cannot remove
    });
    if (walked) {
        QVERIFY(WriteBytes(f + QStringLiteral("/a.txt"), Pattern(10, 1)));
        QVERIFY(WriteBytes(f + QStringLiteral("/z.txt"), Pattern(10, 2)));
        QVERIFY(WriteBytes(f + QStringLiteral("/locked/x"), Pattern(10, 3)));
        // The name's raw bytes are not UTF-8, so the file is made by byte path with open() rather
        // than through a QString.
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bad", 3), 3);
        ::close(fd);
        // Mode 0, so the folder cannot be listed or entered.
        QCOMPARE(::chmod(locked.constData(), 0), 0);

        auto *walk = new AnalysisSelectSrcThread(files, &owner);
        {
            const BindingPermissions binding;
            QVERIFY(binding.isValid());
            // Proves the lock holds under the binding, even for root, before the test relies on
            // what the walk finds.
            QVERIFY(!QFile(f + QStringLiteral("/locked/x")).open(QIODevice::ReadOnly));
            ThreadEnd end(walk);
            walk->start(QThread::InheritPriority);
            QVERIFY(end.Wait(60000));
        }
        // The walk's list is sorted, carries the undecodable name with replacement characters and
        // marks the unreadable folder with a trailing slash.
        QCOMPARE(
            owner.fileList,
            (QStringList{f + QStringLiteral("/a.txt"), f + QStringLiteral("/bad\uFFFD\uFFFD.bin"),
                         f + QStringLiteral("/locked/"), f + QStringLiteral("/z.txt")}));
        // The job is then given the walk's list instead of the single folder.
        files = owner.fileList;
    }
    const QStringList before = Tree(dirs.path());

    auto *job = new EncryptThread(files, &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(job->failureReason(), fill(text));
    // Quit is the only event: the job refused the selection before any preview or progress row.
    QCOMPARE(owner.Names(), QStringList{QStringLiteral("Quit")});
    QCOMPARE(Tree(dirs.path()), before);
    QCOMPARE(ReadBytes(dirs.container()), QByteArray("older container"));
}

void TestEncryptThreadFaults::readerFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AtContainer>("kind");
    QTest::addColumn<QString>("text"); // %P: the container's path
    // A container the system does not let be read is not called damaged.
    const QString unreadable = QStringLiteral("无法读取备份文件：%P");
    const QString damaged = QStringLiteral("文件不是备份文件或已损坏：%P");
    QTest::newRow("missing file") << QByteArray() << AtContainer::Missing
                                  << unreadable + InBrackets(SystemText(ENOENT));
    QTest::newRow("unreadable file") << Pattern(5000, 7) << AtContainer::Unreadable
                                     << unreadable + InBrackets(QStringLiteral("没有权限"));
    // A folder at the path counts as damaged, with no bracketed reason.
    QTest::newRow("a folder") << QByteArray() << AtContainer::Folder << damaged;
    QTest::newRow("empty file") << QByteArray() << AtContainer::File << damaged;
    QTest::newRow("text file") << QByteArray("just some text\n") << AtContainer::File << damaged;
    // Header-sized, but not a header.
    QTest::newRow("800 zero bytes") << QByteArray(800, '\0') << AtContainer::File << damaged;
    QTest::newRow("random bytes") << Pattern(5000, 7) << AtContainer::File << damaged;
}

void TestEncryptThreadFaults::readerFailures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(AtContainer, kind);
    QFETCH(QString, text);
    const JobFolders dirs;
    // The container path lies in the job's folder, outside the restore folder.
    const QString path = dirs.path() + QStringLiteral("/x.ENC");
    const QString restore = dirs.restore();
    switch (kind) {
    case AtContainer::Missing:
        break;
    case AtContainer::Unreadable:
        QVERIFY(WriteBytes(path, bytes));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        break;
    case AtContainer::File:
        QVERIFY(WriteBytes(path, bytes));
        break;
    case AtContainer::Folder:
        QVERIFY(QDir().mkpath(path));
        break;
    }
    // A file already in the restore folder that must come through untouched.
    WriteBytes(restore + QStringLiteral("/keep.txt"), "keep");
    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(path, &owner);
    {
        // The binding makes the unreadable row's empty permissions hold even for root.
        const BindingPermissions binding;
        QVERIFY(binding.isValid());
        QVERIFY(Run(job, &owner));
    }
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY(job->failureReason().contains(path));
    QCOMPARE(job->failureReason(), QString(text).replace(QStringLiteral("%P"), path));
    QCOMPARE(owner.Names(), QStringList{QStringLiteral("Quit")});
    // keep.txt is still the only path in the restore folder: nothing was made there.
    QCOMPARE(Tree(restore), QStringList{QStringLiteral("keep.txt")});
    QCOMPARE(ReadBytes(restore + QStringLiteral("/keep.txt")), QByteArray("keep"));
}

void TestEncryptThreadFaults::restoreTargetNotWritable()
{
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    QStringList files;
    for (int k = 0; k < 3; ++k) {
        files.append(src + QStringLiteral("/f%1").arg(k));
        WriteBytes(files.last(), Pattern(2000, quint32(k)));
    }
    // Packs f0, f1 and f2 of 2000 bytes each with src as the base, so they restore as restore/f0
    // to restore/f2.
    QCOMPARE(Pack(files, src, backup), Outcome::Done);
    // A folder where the second file goes cannot be replaced by a file.
    QVERIFY(QDir().mkpath(restore + QStringLiteral("/f1/inner")));
    // An older f2 that the restore is to replace with the packed bytes.
    WriteBytes(restore + QStringLiteral("/f2"), "earlier");

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    // The text names f1 and says that one file was not restored.
    QVERIFY(job->failureReason().contains(QStringLiteral("f1")));
    QVERIFY2(job->failureReason().contains(QStringLiteral("1个文件未能恢复")),
             qPrintable(job->failureReason()));
    QCOMPARE(ReadBytes(restore + QStringLiteral("/f0")), Pattern(2000, 0));
    QVERIFY(QFileInfo(restore + QStringLiteral("/f1/inner")).isDir());
    // Only that entry is passed over: the next file is restored.
    QCOMPARE(ReadBytes(restore + QStringLiteral("/f2")), Pattern(2000, 2));
    // The tree is exactly the three names plus the folder that blocked f1.
    QCOMPARE(Tree(restore), (QStringList{"f0", "f1", "f1/inner", "f2"}));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
}

void TestEncryptThreadFaults::restoreFolderNotWritable_data()
{
    // %R stands for the restore folder. locked: the folder below it made
    // read-only ("" the restore folder itself); below: the restore folder
    // is a folder not yet made inside it.
    QTest::addColumn<QString>("locked");
    QTest::addColumn<bool>("below");
    QTest::addColumn<QStringList>("restored");
    QTest::addColumn<QString>("text");
    const QString denied = InBrackets(QStringLiteral("没有权限"));
    // With the restore folder itself locked, none of the three files is restored, and the text
    // names a.txt, the first of them.
    QTest::newRow("the restore folder") << QString() << false << QStringList()
                                        << QStringLiteral("3个文件未能恢复：%R/a.txt 等") + denied;
    // With sub locked, only a.txt is restored; the two files below sub fail and b.txt is named.
    QTest::newRow("a folder inside it")
        << QStringLiteral("sub") << false << QStringList{QStringLiteral("a.txt")}
        << QStringLiteral("2个文件未能恢复：%R/sub/b.txt 等") + denied;
    // When the restore folder is to be made inside a locked folder, the text takes the single-file
    // form for a.txt, without a count.
    QTest::newRow("the folder the restore folder is to be made in")
        << QString() << true << QStringList() << QStringLiteral("无法恢复文件：%R/a.txt") + denied;
}

// A restore into a folder the user may not write says why no file could be
// restored there.
void TestEncryptThreadFaults::restoreFolderNotWritable()
{
    QFETCH(QString, locked);
    QFETCH(bool, below);
    QFETCH(QStringList, restored);
    QFETCH(QString, text);
    JobFolders dirs;
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"),
                            QStringLiteral("sub/c.txt")};
    QStringList files;
    for (int k = 0; k < names.size(); ++k) {
        files.append(dirs.src() + QLatin1Char('/') + names.at(k));
        QVERIFY(WriteBytes(files.last(), Pattern(2000, quint32(k + 1))));
    }
    QCOMPARE(Pack(files, dirs.src(), dirs.backup()), Outcome::Done);
    // When locked is empty, this is the restore folder itself with a trailing slash.
    const QString lockedFolder = dirs.restore() + QLatin1Char('/') + locked;
    // For below, the restore folder becomes new, inside the folder that is locked.
    const QString restore = below ? dirs.restore() + QStringLiteral("/new") : dirs.restore();
    QVERIFY(QDir().mkpath(lockedFolder));
    QVERIFY(QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner));
    // Gives write back on every way out, so a failing check leaves no read-only folder behind.
    const auto unlock = qScopeGuard([&lockedFolder] {
        QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(dirs.container(), &owner);
    {
        const BindingPermissions binding;
        QVERIFY(binding.isValid());
        QVERIFY(Run(job, &owner));
    }
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(job->failureReason(), QString(text).replace(QStringLiteral("%R"), restore));
    // Exactly the row's files exist. Each holds the pattern of its index in names plus one, so
    // a.txt holds pattern 1.
    QCOMPARE(FilesBelow(restore), restored);
    for (const QString &name : restored)
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + name),
                 Pattern(2000, quint32(names.indexOf(name) + 1)));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
}

void TestEncryptThreadFaults::uncreatableEntriesArePassedOver_data()
{
    // Stored paths below the base; %LONG is a name of 86 Chinese characters,
    // 258 bytes in UTF-8 and so too long for the file system, though its
    // 172 bytes of GBK fit the entry.
    QTest::addColumn<QStringList>("middle");
    QTest::addColumn<int>("passedOver");
    QTest::addColumn<QString>("reason"); // the first one's
    const QString tooLong = InBrackets(QStringLiteral("名称过长"));
    QTest::newRow("file name too long") << QStringList{QStringLiteral("%LONG.txt")} << 1 << tooLong;
    QTest::newRow("folder name too long")
        << QStringList{QStringLiteral("%LONG/x.txt")} << 1 << tooLong;
    // blocker is a plain file made in the restore folder before the run, so nothing can be made
    // below it.
    QTest::newRow("a file where a folder goes")
        << QStringList{QStringLiteral("blocker/x.txt")} << 1 << InBrackets(SystemText(ENOTDIR));
    // taken is a folder with inner in it, so no file can take its place.
    QTest::newRow("a folder where the file goes")
        << QStringList{QStringLiteral("taken")} << 1 << InBrackets(SystemText(EISDIR));
    // Both middle entries fail, and the reason given is the first one's: the name that is too
    // long.
    QTest::newRow("uncreatable and unsafe together")
        << QStringList{QStringLiteral("%LONG.txt"), QStringLiteral("../out.txt")} << 2 << tooLong;
    // An unsafe path is the program's own refusal: no reason, also when a
    // later entry has one.
    QTest::newRow("unsafe and uncreatable together")
        << QStringList{QStringLiteral("../out.txt"), QStringLiteral("%LONG.txt")} << 2 << QString();
}

// An entry that cannot be created here is passed over like an unsafe one:
// every other file is restored, and the job fails saying how many were not
// and why the first was not.
void TestEncryptThreadFaults::uncreatableEntriesArePassedOver()
{
    QFETCH(QStringList, middle);
    QFETCH(int, passedOver);
    QFETCH(QString, reason);
    JobFolders dirs;
    // The base the entries are stored under; the checks below expect each entry to restore at its
    // path below this base inside the restore folder.
    const QString base = QStringLiteral("/home/u/docs/");
    const QString longName(86, QChar(0x6587)); // 文
    QVERIFY(WriteBytes(dirs.restore() + QStringLiteral("/blocker"), "a file"));
    QVERIFY(QDir().mkpath(dirs.restore() + QStringLiteral("/taken/inner")));
    // before.txt (3000 bytes) comes first and sub/after.txt (40000 bytes) last, with the middle
    // entries of 1500 bytes between them. A restored file on each side of the failures shows the
    // job went on past them.
    QList<CraftedEntry> entries{{base + QStringLiteral("before.txt"), Pattern(3000, 1)}};
    for (const QString &m : middle)
        entries.append(
            {base + QString(m).replace(QStringLiteral("%LONG"), longName), Pattern(1500, 2)});
    entries.append({base + QStringLiteral("sub/after.txt"), Pattern(40000, 3)});
    QVERIFY(WriteCrafted(dirs.container(), base, entries));

    FakeJobOwner owner;
    SetUpDecrypt(&owner, dirs.restore());
    auto *job = new EncryptThread(dirs.container(), &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY2(job->failureReason().contains(QStringLiteral("%1个文件未能恢复").arg(passedOver)),
             qPrintable(job->failureReason()));
    // The first middle entry's path in the restore folder, with %LONG replaced as in the entries;
    // the failure text must name it.
    const QString first =
        dirs.restore() + QLatin1Char('/') + QString(middle.at(0)).replace("%LONG", longName);
    // The count, the first path, the marker " 等" when more than one entry failed, then the reason
    // or nothing.
    QCOMPARE(job->failureReason(),
             QStringLiteral("%1个文件未能恢复：%2").arg(passedOver).arg(first) +
                 (passedOver > 1 ? QStringLiteral(" 等") : QString()) + reason);
    QCOMPARE(ReadBytes(dirs.restore() + QStringLiteral("/before.txt")), Pattern(3000, 1));
    QCOMPARE(ReadBytes(dirs.restore() + QStringLiteral("/sub/after.txt")), Pattern(40000, 3));
    // blocker, made before the run, is still there, and nothing from the middle entries was made.
    QCOMPARE(FilesBelow(dirs.restore()), (QStringList{"before.txt", "blocker", "sub/after.txt"}));
    // Every entry, whether passed over or not, got its restore row.
    QCOMPARE(owner.EventsNamed(QStringLiteral("AddRowDec")).size(), entries.size());
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
}

void TestEncryptThreadFaults::linkStepFails_data()
{
    QTest::addColumn<int>("error");
    QTest::newRow("no /proc") << ENOENT;
    QTest::newRow("not permitted") << EPERM;
    QTest::newRow("name appeared meanwhile") << EEXIST;
}

// Whatever keeps a complete unnamed file from getting its name, every file
// is restored all the same, whole, and nothing else is left in its folder.
void TestEncryptThreadFaults::linkStepFails()
{
    QFETCH(int, error);
    JobFolders dirs;
    const QStringList names{QStringLiteral("a.bin"), QStringLiteral("sub/b.bin"),
                            QStringLiteral("sub/深/c.bin"), QStringLiteral("empty")};
    // A 3000-byte file, a 1025024-byte file, a one-byte file and an empty one, two of them in
    // nested folders and one under a non-ASCII folder name.
    const QList<qint64> sizes{3000, 1025024, 1, 0};
    QStringList files;
    for (int k = 0; k < names.size(); ++k) {
        files.append(dirs.src() + QLatin1Char('/') + names.at(k));
        QVERIFY(WriteBytes(files.last(), Pattern(sizes.at(k), quint32(k + 1))));
    }
    QCOMPARE(Pack(files, dirs.src(), dirs.backup()), Outcome::Done);

    int attempts = 0;
    // Replaces the step that names a finished unnamed file with one that always fails with the
    // row's errno; attempts counts the calls.
    RestoreTarget::SetLinkStep([error, &attempts](int, int, const char *) {
        ++attempts;
        errno = error;
        return -1;
    });
    QString reason;
    const Outcome outcome = Unpack(dirs.container(), dirs.restore(), &reason);
    // Cleared right after the restore, before any check can return early, so the failing step
    // never reaches a later test.
    RestoreTarget::SetLinkStep({});
    QCOMPARE(outcome, Outcome::Done);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    // The step really was tried, so the files were made by whatever the job does when that step
    // fails.
    QVERIFY(attempts > 0);
    for (int k = 0; k < names.size(); ++k)
        QCOMPARE(ReadBytes(dirs.restore() + QLatin1Char('/') + names.at(k)),
                 Pattern(sizes.at(k), quint32(k + 1)));
    QStringList expected = names;
    expected.sort();
    // Exactly the packed names are present; no unnamed or temporary file is left in any folder.
    QCOMPARE(FilesBelow(dirs.restore()), expected);
}

void TestEncryptThreadFaults::readFault_data()
{
    // How many bytes the device gives before reads fail.
    QTest::addColumn<qint64>("readable");
    // The layout is an 800-byte header, a 420-byte entry, a.txt's 5 bytes, another 420-byte entry
    // and b.bin's 1030 bytes.
    QTest::addColumn<int>("blocks"); // whole blocks read before the fault
    QTest::newRow("inside the header") << qint64(100) << 0;
    QTest::newRow("inside the first entry") << qint64(900) << 0;
    // 1222 lies 2 bytes into a.txt's five, so no block is whole yet.
    QTest::newRow("inside the first data") << qint64(1222) << 0;
    // 1300 lies inside the second entry record, after a.txt's one block.
    QTest::newRow("inside the second entry") << qint64(1300) << 1;
    // 800 + 425 + 420 + 1024 + 3 = 2672. a.txt's block and b.bin's first 1024 bytes are whole, so
    // two blocks are counted.
    QTest::newRow("inside the second data") << qint64(800 + 425 + 420 + 1024 + 3) << 2;
}

void TestEncryptThreadFaults::readFault()
{
    QFETCH(qint64, readable);
    QFETCH(int, blocks);
    const JobFolders dirs;
    const SmallContainer c = MakeSmallContainer(dirs.path());
    QVERIFY(!c.bytes.isEmpty());
    const QString restore = dirs.restore();
    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    EncryptThread job(QStringLiteral("box.ENC"), &owner);
    // Reads past readable bytes fail; the device holds the whole container.
    FailingDevice device(readable);
    device.setData(c.bytes);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    job.ReadContainerFrom(&device, QStringLiteral("box.ENC"));
    QCOMPARE(job.outcome(), Outcome::Failed);
    // Each block read whole is reported, read ahead or not, and no other.
    QCOMPARE(owner.EventsNamed(QStringLiteral("HandlePro")).size(), blocks);
    QStringList expected;
    // a.txt's data ends at byte 1225, so from there the file must be restored whole.
    if (readable >= 800 + 425) {
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + c.names.at(0)), c.contents.at(0));
        expected.append(c.names.at(0));
    }
    QStringList found;
    // Only files are collected, so a folder made for b.bin does not count.
    for (const QString &p : Tree(restore)) {
        if (QFileInfo(restore + QLatin1Char('/') + p).isFile())
            found.append(p);
    }
    QCOMPARE(found, expected);
}

void TestEncryptThreadFaults::containerCutAtEveryOffset()
{
    const JobFolders dirs;
    const SmallContainer c = MakeSmallContainer(dirs.path());
    // Checks the layout before the loop relies on its offsets.
    QCOMPARE(c.bytes.size(), 800 + 425 + 1450);
    const QString restore = dirs.restore();
    const QString first = restore + QLatin1Char('/') + c.names.at(0);
    // Every cut from 0 bytes up to one short of the whole container, and each must fail.
    for (int cut = 0; cut < c.bytes.size(); ++cut) {
        // Cleared each time, so a file from one cut cannot pass for the next cut's result.
        QDir(restore).removeRecursively();
        const Outcome outcome = RestoreInPlace(c.bytes.left(cut), dirs.path(), restore);
        if (outcome != Outcome::Failed)
            QFAIL(qPrintable(QStringLiteral("cut at %1 not reported").arg(cut)));
        // a.txt's data ends at 1225. From there the file must exist with its exact bytes; before
        // that it must not exist at all, not even partly written.
        const bool firstWhole = cut >= 800 + 425;
        if (QFileInfo::exists(first) != firstWhole ||
            (firstWhole && ReadBytes(first) != c.contents.at(0)))
            QFAIL(qPrintable(QStringLiteral("cut at %1: first file wrong").arg(cut)));
        QStringList left = Tree(restore);
        left.removeAll(QStringLiteral("文件夹")); // the second file's folder may be made
        if (left != (firstWhole ? QStringList{c.names.at(0)} : QStringList()))
            QFAIL(qPrintable(QStringLiteral("cut at %1: left %2").arg(cut).arg(left.join(','))));
    }
    // The uncut bytes restore Done, so the failures above came from the cuts alone.
    QCOMPARE(RestoreInPlace(c.bytes, dirs.path(), restore), Outcome::Done);
}

// The reader alone: wherever a container is cut, it names the entry and the
// kind of damage, and reads nothing past the cut.
void TestEncryptThreadFaults::readerErrorAtEveryCut()
{
    QTemporaryDir tmp;
    const SmallContainer c = MakeSmallContainer(tmp.path());
    QCOMPARE(c.bytes.size(), 2675);
    using Error = ContainerReader::Error;
    // A run of cuts, with the error and entry index they must give.
    struct Span
    {
        int end; // cuts below this offset
        // Where reading stopped: -1 when the header failed, or the entry count once every entry
        // was read.
        int entry;
        Error error;
    };
    // Each span covers the cuts from the previous end up to its own. Cut 1222, for example, falls
    // in the span ending at 1225: Truncated at entry 0, because the record is whole but a.txt's
    // data is not.
    const Span spans[] = {{800, -1, Error::NotAContainer}, {1220, 0, Error::DamagedEntry},
                          {1225, 0, Error::Truncated},     {1645, 1, Error::DamagedEntry},
                          {2675, 1, Error::Truncated},     {2676, 2, Error::NoError}};
    // Also runs at the full length, which must read without error with entry reaching 2.
    for (int cut = 0; cut <= c.bytes.size(); ++cut) {
        QBuffer buffer;
        buffer.setData(c.bytes.left(cut));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        ContainerReader reader(&buffer);
        // Stays -1 when the header cannot be read.
        int entry = -1;
        if (reader.ReadHeader()) {
            for (entry = 0; entry < reader.fileCount(); ++entry) {
                EncFileEntry e;
                QByteArray stored;
                if (!reader.ReadEntry(&e, &stored))
                    break;
                // Holds the entry's whole stated size, which here is at most 1030 bytes.
                QByteArray data(qint64(e.fileSize()), '\0');
                if (reader.ReadData(data.data(), data.size()) != data.size())
                    break;
            }
        }
        const Span *span = spans;
        // The last span ends past the largest cut, so this walk never leaves the array.
        while (cut >= span->end)
            ++span;
        if (reader.error() != span->error || entry != span->entry)
            QFAIL(qPrintable(QStringLiteral("cut at %1: error %2 at entry %3")
                                 .arg(cut)
                                 .arg(int(reader.error()))
                                 .arg(entry)));
    }
}

void TestEncryptThreadFaults::extremeFields_data()
{
    // Parallel lists: values.at(i) is written over four bytes at offsets.at(i).
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QList<uint>>("values");
    QTest::addColumn<int>("whole"); // files restored before the damage

    // All bits set, the largest signed value, and the smallest signed value read as unsigned.
    const QList<uint> extremes{0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
    // Each field's offset in the small container, how many files come out whole before the damage,
    // and more values for that field that fall in range but do not fit this container.
    const struct
    {
        const char *name;
        int offset;
        int whole;
        QList<uint> more;
    } fields[] = {
        {"header password record", 60, 0, {253}},
        {"header base directory record", 340, 0, {197}},
        {"header container path record", 540, 0, {197}},
        {"entry 0 path record", 800, 0, {197}},
        {"entry 0 base directory record", 1000, 0, {197}},
        {"entry 0 size", 1200, 0, {0, 6, 1024}},
        {"entry 0 block size", 1208, 0, {0, 8, 32768}},
        {"entry 0 block count", 1212, 0, {0, 2}},
        {"entry 0 remainder", 1216, 0, {0, 1024}},
        {"entry 1 path record", 1225, 1, {197}},
        {"entry 1 size", 1225 + 400, 1, {0, 1031, 2048}},
        {"entry 1 block size", 1225 + 408, 1, {0, 1030, 32768}},
        {"entry 1 block count", 1225 + 412, 1, {0, 1, 3}},
        {"entry 1 remainder", 1225 + 416, 1, {0, 1024, 1030}},
    };
    // Every field gets the three extremes and then its own values, one row each.
    for (const auto &f : fields) {
        for (uint v : extremes + f.more)
            QTest::addRow("%s = %u", f.name, v)
                << QList<int>{f.offset} << QList<uint>{v} << f.whole;
    }
    // 336 is the offset of the header's file count. Counts that are negative as signed values
    // restore nothing.
    QTest::newRow("header file count = -1") << QList<int>{336} << QList<uint>{0xFFFFFFFFu} << 0;
    QTest::newRow("header file count = INT_MIN")
        << QList<int>{336} << QList<uint>{0x80000000u} << 0;
    // A count above the two entries present restores both files, then fails where a third entry
    // should be.
    QTest::newRow("header file count = INT_MAX")
        << QList<int>{336} << QList<uint>{0x7FFFFFFFu} << 2;
    QTest::newRow("header file count one too many") << QList<int>{336} << QList<uint>{3} << 2;
    // The counted entries are restored; the one the count leaves out fails
    // the job rather than vanish.
    QTest::newRow("header file count one too few") << QList<int>{336} << QList<uint>{1} << 1;
    QTest::newRow("header file count = 0") << QList<int>{336} << QList<uint>{0} << 0;
    // Sound block fields for a size the file does not hold.
    QTest::newRow("entry 1 claims more than the file holds")
        << QList<int>{1625, 1633, 1637, 1641} << QList<uint>{100000, 1024, 98, 672} << 1;
    // 131071 blocks of 32768 plus a last block of 32767 make 4294967295 bytes.
    QTest::newRow("entry 1 claims 4 GiB") << QList<int>{1625, 1633, 1637, 1641}
                                          << QList<uint>{0xFFFFFFFFu, 32768, 131072, 32767} << 1;
}

void TestEncryptThreadFaults::extremeFields()
{
    QFETCH(QList<int>, offsets);
    QFETCH(QList<uint>, values);
    QFETCH(int, whole);
    const JobFolders dirs;
    const SmallContainer c = MakeSmallContainer(dirs.path());
    QVERIFY(!c.bytes.isEmpty());
    QByteArray bytes = c.bytes;
    // Each value is written over the bytes at its offset, one after another.
    for (int i = 0; i < offsets.size(); ++i)
        PutLe32(&bytes, offsets.at(i), values.at(i));
    const QString restore = dirs.restore();
    // Every row must fail, whatever was restored before the damage.
    QCOMPARE(RestoreInPlace(bytes, dirs.path(), restore), Outcome::Failed);
    QStringList expected;
    // The first whole files, in names order, must be restored byte for byte, and no other file may
    // exist.
    for (int k = 0; k < whole; ++k) {
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + c.names.at(k)), c.contents.at(k));
        expected.append(c.names.at(k));
    }
    QStringList found;
    for (const QString &p : Tree(restore)) {
        if (QFileInfo(restore + QLatin1Char('/') + p).isFile())
            found.append(p);
    }
    expected.sort();
    QCOMPARE(found, expected);
}

void TestEncryptThreadFaults::bytesAfterTheLastEntry_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("one byte") << QByteArray(1, '\0');
    // Zero bytes the size of one entry record.
    QTest::newRow("an entry's worth of zeros") << QByteArray(420, '\0');
    QTest::newRow("random bytes") << Pattern(3000, 9);
}

// Whatever follows the last counted entry is more than the container says
// it holds: the counted files are restored whole, and the job fails, as
// for any damaged container, instead of ending done.
void TestEncryptThreadFaults::bytesAfterTheLastEntry()
{
    QFETCH(QByteArray, after);
    const JobFolders dirs;
    const SmallContainer c = MakeSmallContainer(dirs.path());
    QVERIFY(!c.bytes.isEmpty());
    const QString path = dirs.path() + QStringLiteral("/damaged.ENC");
    // The whole container followed by the extra bytes, at a path the failure text must name.
    QVERIFY(WriteBytes(path, c.bytes + after));
    FakeJobOwner owner;
    SetUpDecrypt(&owner, dirs.restore());
    auto *job = new EncryptThread(path, &owner);
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    QVERIFY2(job->failureReason().contains(QStringLiteral("已损坏")) &&
                 job->failureReason().contains(path),
             qPrintable(job->failureReason()));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    // Both counted files are restored whole before the failure.
    for (int k = 0; k < c.names.size(); ++k)
        QCOMPARE(ReadBytes(dirs.restore() + QLatin1Char('/') + c.names.at(k)), c.contents.at(k));

    // The reader itself tells how much follows its entries.
    QBuffer buffer;
    buffer.setData(c.bytes + after);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    ContainerReader reader(&buffer);
    QVERIFY(reader.ReadHeader());
    // Reads only the entry records, never their data; the reader is still expected to count
    // exactly the bytes that were appended.
    for (qint32 i = 0; i < reader.fileCount(); ++i) {
        EncFileEntry entry;
        QByteArray stored;
        QVERIFY(reader.ReadEntry(&entry, &stored));
    }
    QCOMPARE(reader.BytesAfterEntries(), qint64(after.size()));
}

namespace {

// Keys whose data key the cipher refuses; the field key is the one in
// force, so that a container's records still read.
class RefusedDataKey : public CipherKeys
{
public:
    // A data key with no bytes at all.
    QByteArray dataKey() const override { return QByteArray(); }
    QByteArray fieldKey() const override { return CipherKeys::Defaults().fieldKey(); }
};

// Installs keys for as long as it lives.
class KeysInstalled
{
public:
    // Install is given the pointer, so the keys must outlive this object; the destructor installs
    // null again.
    explicit KeysInstalled(const CipherKeys *keys) { CipherKeys::Install(keys); }
    ~KeysInstalled() { CipherKeys::Install(nullptr); }
    // Not copyable, so Install(nullptr) runs once for each installation.
    KeysInstalled(const KeysInstalled &) = delete;
    KeysInstalled &operator=(const KeysInstalled &) = delete;
};

} // namespace

void TestEncryptThreadFaults::cipherRefusesItsKey_data()
{
    // restoring chooses a restore of a container packed with the normal keys, or otherwise a
    // backup; older puts earlier files or an earlier container in place first.
    QTest::addColumn<bool>("restoring");
    QTest::addColumn<bool>("older");
    QTest::newRow("backup, older container") << false << true;
    QTest::newRow("backup, no container") << false << false;
    QTest::newRow("restore, older files") << true << true;
    QTest::newRow("restore, no files") << true << false;
}

// A cipher that refuses its key works on nothing: the job fails naming the
// file, and neither plain bytes in a container nor undeciphered bytes in a
// restored file are left behind.
void TestEncryptThreadFaults::cipherRefusesItsKey()
{
    QFETCH(bool, restoring);
    QFETCH(bool, older);
    const JobFolders dirs;
    const QString src = dirs.src();
    // 5000 and 1100000 bytes, the second in a subfolder.
    const QList<QByteArray> contents{Pattern(5000, 1), Pattern(1100000, 2)};
    const QStringList names{QStringLiteral("a.bin"), QStringLiteral("sub/b.bin")};
    QStringList files;
    for (int k = 0; k < names.size(); ++k) {
        files.append(src + QLatin1Char('/') + names.at(k));
        QVERIFY(WriteBytes(files.last(), contents.at(k)));
    }
    const QString container = dirs.container();
    if (restoring) {
        // Packed before the refusing keys are installed below, so the container itself is sound.
        QCOMPARE(Pack(files, src, dirs.backup()), Outcome::Done);
        if (older) {
            for (const QString &name : names)
                QVERIFY(
                    WriteBytes(dirs.restore() + QLatin1Char('/') + name, "older " + name.toUtf8()));
        }
    } else if (older) {
        QVERIFY(WriteBytes(container, "older container"));
    }
    // Taken with the container and any older files in place, so the run must add, remove or change
    // nothing.
    const QStringList before = Tree(dirs.path());

    // Declared before keys, so it is destroyed after them and outlives the installation.
    const RefusedDataKey refused;
    const KeysInstalled keys(&refused);
    FakeJobOwner owner;
    EncryptThread *job = nullptr;
    if (restoring) {
        SetUpDecrypt(&owner, dirs.restore());
        job = new EncryptThread(container, &owner);
    } else {
        SetUpEncrypt(&owner, src, dirs.backup());
        job = new EncryptThread(files, &owner);
    }
    QVERIFY(Run(job, &owner));
    QCOMPARE(job->outcome(), Outcome::Failed);
    // The text speaks of the key and names a.bin, the first file.
    QVERIFY2(job->failureReason().contains(QStringLiteral("密钥")) &&
                 job->failureReason().contains(names.at(0)),
             qPrintable(job->failureReason()));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    // No block was reported, so not one was handled with the refused key.
    QVERIFY(owner.EventsNamed(QStringLiteral("HandlePro")).isEmpty());
    QCOMPARE(Tree(dirs.path()), before);
    if (restoring && older) {
        for (const QString &name : names)
            QCOMPARE(ReadBytes(dirs.restore() + QLatin1Char('/') + name), "older " + name.toUtf8());
    }
    if (!restoring && older)
        QCOMPARE(ReadBytes(container), QByteArray("older container"));
}

// A main that runs the tests without a GUI application; the moc include below builds the
// meta-object code for the Q_OBJECT class declared here.
QTEST_GUILESS_MAIN(TestEncryptThreadFaults)
#include "tst_encryptthreadfaults.moc"
