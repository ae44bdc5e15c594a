#include "encryptthread.h"
#include "fakejobowner.h"
#include "jobfixture.h"
#include "jobfolders.h"
#include "stderrcapture.h"
#include "syncbehind.h"
#include "writeback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace JobFixture;
using Outcome = EncryptThread::Outcome;

namespace {

// Set in a run of this test that was started again inside a private mount
// namespace: a small tmpfs is mounted at the folder it names.
const char kTmpfsEnv[] = "TOLVA_FAULTS_TMPFS";
const char kTmpfsSize[] = "256k";
// Set in a run started again in a private mount namespace without /proc.
const char kNoProcEnv[] = "TOLVA_FAULTS_NOPROC";
// Below every job's output, above every file the test writes before.
constexpr rlim_t kFileSizeLimit = 192 * 1024;
const int kWait = 120000;

const char kFullFs[] = "full file system";
const char kSizeLimit[] = "file size limit";

// Lowers the largest file this process may write while it lives; a write
// past it fails with "file too large" instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(bool on) : m_on(on)
    {
        if (!m_on)
            return;
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = kFileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        if (!m_on)
            return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    bool m_on;
    rlimit m_saved{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Lowers the number of files this process may have open while it lives.
class HandleLimit
{
public:
    explicit HandleLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lower = m_saved;
        lower.rlim_cur = soft;
        m_done = setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~HandleLimit()
    {
        if (m_done)
            setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    HandleLimit(const HandleLimit &) = delete;
    HandleLimit &operator=(const HandleLimit &) = delete;
    bool done() const { return m_done; }

private:
    rlimit m_saved{};
    bool m_done = false;
};

// The write-back of every file takes this long while it lives, as on a slow
// disk (a USB stick takes longer).
class SlowWriteBack
{
public:
    explicit SlowWriteBack(int ms)
    {
        WriteBack::SetRangeStep([ms](int, qint64, qint64) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
    }
    ~SlowWriteBack() { WriteBack::SetRangeStep({}); }
    SlowWriteBack(const SlowWriteBack &) = delete;
    SlowWriteBack &operator=(const SlowWriteBack &) = delete;
};

// The reason the system gives for a write that does not fit.
QByteArray SystemReason(bool sizeLimit)
{
    return QByteArray(std::strerror(sizeLimit ? EFBIG : ENOSPC));
}

// The same reason as the user reads it after the warning's text.
QString UserReason(bool sizeLimit)
{
    return sizeLimit ? QStringLiteral("（文件过大）") : QStringLiteral("（磁盘空间不足）");
}

// An owner whose password is asked for on the job's thread once the
// container is open, before any source is: from then on the process has no
// handle left while the job lives.
class HandleEatingOwner : public FakeJobOwner
{
public:
    ~HandleEatingOwner() override { GiveBack(); }

    QString GetLoginPasswd() const override
    {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_eaten.push_back(fd);
        }
        m_lastError = errno;
        return FakeJobOwner::GetLoginPasswd();
    }
    // Whether the last handle the process could have was taken.
    bool ateAll() const { return !m_eaten.empty() && m_lastError == EMFILE; }
    void GiveBack()
    {
        for (const int fd : m_eaten)
            ::close(fd);
        m_eaten.clear();
    }

private:
    mutable std::vector<int> m_eaten;
    mutable int m_lastError = 0;
};

// The source files of a job: name, size.
struct Source
{
    QString name;
    qint64 size;
};

QStringList MakeSources(const QString &dir, const QList<Source> &sources)
{
    QStringList paths;
    quint32 seed = 1;
    for (const Source &s : sources) {
        const QString path = dir + QLatin1Char('/') + s.name;
        WriteBytes(path, Pattern(s.size, seed++));
        paths.append(path);
    }
    return paths;
}

QByteArray SourceBytes(const QList<Source> &sources, int index)
{
    return Pattern(sources.at(index).size, quint32(index + 1));
}

// /proc is away while this lives, in a process that has a mount namespace
// of its own.
class ProcUnmounted
{
public:
    ProcUnmounted() : m_done(::umount2("/proc", MNT_DETACH) == 0) {}
    ~ProcUnmounted()
    {
        if (m_done)
            ::mount("proc", "/proc", "proc", 0, nullptr);
    }
    ProcUnmounted(const ProcUnmounted &) = delete;
    ProcUnmounted &operator=(const ProcUnmounted &) = delete;
    bool done() const { return m_done; }

private:
    bool m_done;
};

bool WaitForLine(QProcess *process, const QByteArray &line)
{
    while (!process->canReadLine()) {
        if (!process->waitForReadyRead(kWait))
            return false;
    }
    return process->readLine().trimmed() == line;
}

// What a helper said on its error stream goes to the test's own, so the
// run's log holds it.
void Forward(QProcess *process)
{
    const QByteArray err = process->readAllStandardError();
    if (!err.isEmpty())
        std::fputs(err.constData(), stderr);
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void diskFullWhileWriting_data();
    void diskFullWhileWriting();
    void syncBehindTheWritesFails_data();
    void syncBehindTheWritesFails();
    void diskFullWhileRestoring_data();
    void diskFullWhileRestoring();
    void fileSizeLimitInTheProgram_data();
    void fileSizeLimitInTheProgram();
    void fewHandlesAndASlowDisk_data();
    void fewHandlesAndASlowDisk();
    void handlesRunOutBeforeTheSources();
    void stopWhileASlowDiskHoldsTheRestore();
    void stopWhileTheDiskHoldsTheContainer();
    void tooFewHandles_data();
    void tooFewHandles();

    void killWhileWriting_data();
    void killWhileWriting();
    void killWhileRestoring_data();
    void killWhileRestoring();

    void restoreWithoutProc();

private:
    static void AddDiskFullRows();
    void RunRowInTmpfs();

    bool m_inner = false;
    bool m_canMount = false;
    QString m_mountNote;
};

void TestFaults::initTestCase()
{
    QVERIFY(QFileInfo(QStringLiteral(TOLVA_FAULTHELPER)).isExecutable());
    m_inner = qEnvironmentVariableIsSet(kTmpfsEnv);
    if (qEnvironmentVariableIsSet(kNoProcEnv))
        return;
    if (m_inner) {
        const QString dir = qEnvironmentVariable(kTmpfsEnv);
        QCOMPARE(QStorageInfo(dir).fileSystemType(), QByteArray("tmpfs"));
        return;
    }
    // A small file system of its own needs a private mount namespace,
    // which only root (or a machine that maps it) gets.
    QTemporaryDir probe;
    QProcess p;
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=64k tolva-probe \"$0\""), probe.path()});
    m_canMount =
        p.waitForFinished(kWait) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!m_canMount)
        m_mountNote = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
}

// Both disk-full tests run once on a tmpfs that fills up and once under a
// file-size limit.
void TestFaults::AddDiskFullRows()
{
    QTest::addColumn<bool>("limit");
    QTest::newRow(kFullFs) << false;
    QTest::newRow(kSizeLimit) << true;
}

// Runs the current row again as a process of its own, in a private mount
// namespace with a small tmpfs; that run does the checks and must pass them.
// Skips the row where no such namespace can be had. The caller returns
// right after.
void TestFaults::RunRowInTmpfs()
{
    if (!m_canMount)
        QSKIP(
            qPrintable(QStringLiteral("no private mount namespace with a tmpfs: ") + m_mountNote));
    const QString testAndRow = QString::fromLatin1(QTest::currentTestFunction()) +
                               QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kTmpfsEnv), mountPoint.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=%1 tolva-faults \"$0\" && exec \"$@\"")
                 .arg(QLatin1String(kTmpfsSize)),
             mountPoint.path(), QCoreApplication::applicationFilePath(), testAndRow});
    QVERIFY(p.waitForFinished(5 * kWait));
    const QByteArray out = p.readAllStandardOutput();
    Forward(&p);
    std::fputs(out.constData(), stderr);
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out.constData());
    QVERIFY2(
        out.contains("PASS   : TestFaults::" + testAndRow.section(QLatin1Char(':'), 0, 0).toUtf8()),
        out.constData());
}

void TestFaults::diskFullWhileWriting_data()
{
    AddDiskFullRows();
}

// The disk fills while a container is written: the job fails naming the
// container, leaves no partial file, and an older container of that name
// stays as it was.
void TestFaults::diskFullWhileWriting()
{
    QFETCH(bool, limit);
    if (!limit && !m_inner) {
        RunRowInTmpfs();
        return;
    }
    QTemporaryDir plain;
    const QString fill = limit ? plain.path() : qEnvironmentVariable(kTmpfsEnv);
    QTemporaryDir sources;
    QTemporaryDir backupTmp(fill + QStringLiteral("/backup-XXXXXX"));
    QVERIFY(backupTmp.isValid());
    const QString backup = backupTmp.path();
    const QString src = sources.path() + QStringLiteral("/src");

    const QStringList older = MakeSources(src, {{QStringLiteral("old.txt"), 3000}});
    QCOMPARE(Pack(older, src, backup), Outcome::Done);
    const QString container = backup + QStringLiteral("/box.ENC");
    const QByteArray olderBytes = ReadBytes(container);
    QVERIFY(!olderBytes.isEmpty());

    const QList<Source> big{{QStringLiteral("a.bin"), 150000},
                            {QStringLiteral("b.bin"), 150000},
                            {QStringLiteral("c.bin"), 150000}};
    const QStringList files = MakeSources(src, big);
    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, backup);
    auto *job = new EncryptThread(files, &owner);
    QByteArray reported;
    {
        const StderrCapture stderrText;
        const FileSizeLimit guard(limit);
        QVERIFY(Run(job, &owner));
        reported = stderrText.text();
    }
    QCOMPARE(job->outcome(), Outcome::Failed);
    // The user reads why; the report says it in the system's words.
    QCOMPARE(job->failureReason(),
             QStringLiteral("无法写入备份文件：") + container + UserReason(limit));
    QVERIFY2(reported.contains(SystemReason(limit)) && !reported.contains("Unknown error"),
             reported.constData());
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    QCOMPARE(FilesBelow(backup), QStringList{QStringLiteral("box.ENC")});
    QCOMPARE(ReadBytes(container), olderBytes);
}

void TestFaults::syncBehindTheWritesFails_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason"); // as the user reads it after the warning's text
    QTest::newRow("read or write error") << EIO << QStringLiteral("（读写错误）");
    QTest::newRow("no room for the data") << ENOSPC << QStringLiteral("（磁盘空间不足）");
}

// A container large enough to be synced while it is written, and a disk
// that fails such a sync, as one that cannot take the data it was handed:
// the job fails saying why, although the system reports that failure to
// that sync alone and the sync of the complete container finds nothing to
// report. No container is left, and an older one stays as it was.
void TestFaults::syncBehindTheWritesFails()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    const JobFolders dirs;
    const QStringList files = MakeSources(dirs.src(), {{QStringLiteral("a.bin"), 6 << 20},
                                                       {QStringLiteral("b.bin"), 6 << 20},
                                                       {QStringLiteral("c.bin"), 6 << 20}});
    QVERIFY(WriteBytes(dirs.container(), "older container"));
    std::atomic<int> syncs{0};
    SyncBehind::SetSyncStep([&syncs, error](int) {
        ++syncs;
        errno = error;
        return -1;
    });
    const auto realSync = qScopeGuard([] { SyncBehind::SetSyncStep({}); });

    FakeJobOwner owner;
    SetUpEncrypt(&owner, dirs.src(), dirs.backup());
    auto *job = new EncryptThread(files, &owner);
    QVERIFY(Run(job, &owner));
    QVERIFY(syncs.load() > 0);
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(job->failureReason(),
             QStringLiteral("无法写入备份文件：") + dirs.container() + reason);
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    QCOMPARE(FilesBelow(dirs.backup()), QStringList{QStringLiteral("box.ENC")});
    QCOMPARE(ReadBytes(dirs.container()), QByteArray("older container"));
}

void TestFaults::diskFullWhileRestoring_data()
{
    AddDiskFullRows();
}

// The disk fills while a file is restored: files restored before are
// whole, the file being restored keeps its older content, and no partial
// file is left.
void TestFaults::diskFullWhileRestoring()
{
    QFETCH(bool, limit);
    if (!limit && !m_inner) {
        RunRowInTmpfs();
        return;
    }
    QTemporaryDir plain;
    const QString fill = limit ? plain.path() : qEnvironmentVariable(kTmpfsEnv);
    QTemporaryDir work;
    const QString src = work.path() + QStringLiteral("/src");
    const QString backup = work.path() + QStringLiteral("/backup");
    QDir().mkpath(backup);
    const QList<Source> sizes{{QStringLiteral("a.bin"), 3000},
                              {QStringLiteral("sub/b.bin"), 300000},
                              {QStringLiteral("c.bin"), 2000}};
    QCOMPARE(Pack(MakeSources(src, sizes), src, backup), Outcome::Done);

    QTemporaryDir restoreTmp(fill + QStringLiteral("/restore-XXXXXX"));
    QVERIFY(restoreTmp.isValid());
    const QString restore = restoreTmp.path();
    const QString interrupted = restore + QStringLiteral("/sub/b.bin");
    QVERIFY(WriteBytes(interrupted, "older b"));

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    QByteArray reported;
    {
        const StderrCapture stderrText;
        const FileSizeLimit guard(limit);
        QVERIFY(Run(job, &owner));
        reported = stderrText.text();
    }
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(job->failureReason(), QStringLiteral("无法恢复文件：") + restore +
                                       QStringLiteral("/sub/b.bin") + UserReason(limit));
    QVERIFY2(reported.contains(SystemReason(limit)) && !reported.contains("Unknown error"),
             reported.constData());
    QCOMPARE(ReadBytes(restore + QStringLiteral("/a.bin")), SourceBytes(sizes, 0));
    QCOMPARE(ReadBytes(interrupted), QByteArray("older b"));
    // Whatever else is there is whole.
    for (const QString &f : FilesBelow(restore)) {
        if (f == QLatin1String("c.bin"))
            QCOMPARE(ReadBytes(restore + QStringLiteral("/c.bin")), SourceBytes(sizes, 2));
        else
            QVERIFY2(f == QLatin1String("a.bin") || f == QLatin1String("sub/b.bin"), qPrintable(f));
    }
}

void TestFaults::fileSizeLimitInTheProgram_data()
{
    QTest::addColumn<bool>("restoring");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

// Under a file-size limit, started as the program starts: a write past it
// fails the job with its warning rather than ending the process. The helper
// gets SIGXFSZ at its default action, whatever this process has, so only
// its own start-up step keeps it alive.
void TestFaults::fileSizeLimitInTheProgram()
{
    QFETCH(bool, restoring);
    const JobFolders dirs;
    const QList<Source> sizes{{QStringLiteral("a.bin"), 3000}, {QStringLiteral("b.bin"), 300000}};
    const QStringList files = MakeSources(dirs.src(), sizes);
    QStringList args;
    QString text;
    if (restoring) {
        QCOMPARE(Pack(files, dirs.src(), dirs.backup()), Outcome::Done);
        args = QStringList{QStringLiteral("decrypt"), dirs.container(), dirs.restore(),
                           QStringLiteral("-1")};
        text = QStringLiteral("无法恢复文件：") + dirs.restore() + QStringLiteral("/b.bin");
    } else {
        args = QStringList{QStringLiteral("encrypt"), dirs.src(), dirs.backup(),
                           QStringLiteral("box"), QStringLiteral("-1")} +
               files;
        text = QStringLiteral("无法写入备份文件：") + dirs.container();
    }

    QProcess helper;
    helper.setChildProcessModifier([] {
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &byDefault, nullptr);
        rlimit lower{};
        ::getrlimit(RLIMIT_FSIZE, &lower);
        lower.rlim_cur = kFileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    });
    helper.start(QStringLiteral(TOLVA_FAULTHELPER), args);
    QVERIFY(helper.waitForFinished(kWait));
    Forward(&helper);
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 2);
    const QList<QByteArray> lines = helper.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(QString::fromLocal8Bit(lines.last()), text + QStringLiteral("（文件过大）"));
    if (restoring) {
        QCOMPARE(FilesBelow(dirs.restore()), QStringList{QStringLiteral("a.bin")});
        QCOMPARE(ReadBytes(dirs.restore() + QStringLiteral("/a.bin")), SourceBytes(sizes, 0));
    } else {
        QCOMPARE(FilesBelow(dirs.backup()), QStringList());
    }
}

void TestFaults::fewHandlesAndASlowDisk_data()
{
    QTest::addColumn<int>("softLimit"); // files the process may have open
    QTest::addColumn<int>("writeBackMs");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::newRow("256 handles, 1 ms write-back, 2000 files in 200 folders")
        << 256 << 1 << 2000 << 200;
    QTest::newRow("64 handles, 1 ms write-back, 600 files in 60 folders") << 64 << 1 << 600 << 60;
}

// However few handles the process may have and however slow the disk, a
// job never runs out of them: every file is backed up and restored, and
// the jobs end done.
void TestFaults::fewHandlesAndASlowDisk()
{
    QFETCH(int, softLimit);
    QFETCH(int, writeBackMs);
    QFETCH(int, files);
    QFETCH(int, folders);
    const JobFolders dirs;
    const QString src = dirs.src();
    QStringList sources;
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names.append(QStringLiteral("d%1/f%2.bin").arg(i % folders).arg(i));
        sources.append(src + QLatin1Char('/') + names.last());
        QVERIFY(WriteBytes(sources.last(), Pattern(1 + i % 3000, quint32(i))));
    }
    names.sort();

    const HandleLimit limit{rlim_t(softLimit)};
    QVERIFY(limit.done());
    const SlowWriteBack slow(writeBackMs);
    QString reason;
    QCOMPARE(Pack(sources, src, dirs.backup(), &reason), Outcome::Done);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    QCOMPARE(Unpack(dirs.container(), dirs.restore(), &reason), Outcome::Done);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    QCOMPARE(FilesBelow(dirs.restore()), names);
    for (int i = 0; i < files; i += 97)
        QCOMPARE(ReadBytes(dirs.restore() + QStringLiteral("/d%1/f%2.bin").arg(i % folders).arg(i)),
                 Pattern(1 + i % 3000, quint32(i)));
}

// The handles run out once the job has begun its container: the job fails
// at the first source and says why, not as if that file were at fault.
void TestFaults::handlesRunOutBeforeTheSources()
{
    const JobFolders dirs;
    const QStringList files =
        MakeSources(dirs.src(), {{QStringLiteral("a.bin"), 3000}, {QStringLiteral("b.bin"), 5000}});
    QVERIFY(WriteBytes(dirs.container(), "older container"));
    // Low enough to be used up quickly, high enough for any job to start.
    const HandleLimit limit{256};
    QVERIFY(limit.done());
    HandleEatingOwner owner;
    SetUpEncrypt(&owner, dirs.src(), dirs.backup());
    auto *job = new EncryptThread(files, &owner);
    QVERIFY(Run(job, &owner));
    const bool ateAll = owner.ateAll();
    owner.GiveBack();
    QVERIFY(ateAll);
    QCOMPARE(job->outcome(), Outcome::Failed);
    QCOMPARE(job->failureReason(), QStringLiteral("无法读取源文件：") + files.at(0) +
                                       QStringLiteral("（打开的文件过多）"));
    QCOMPARE(FilesBelow(dirs.backup()), QStringList{QStringLiteral("box.ENC")});
    QCOMPARE(ReadBytes(dirs.container()), QByteArray("older container"));
}

namespace {

// A slow disk under a restore: each start of a write-back takes a while, and
// the one numbered heldAt is held until the user, asked while it is held,
// has confirmed a stop. The user is asked once two more files have been
// restored behind the held one, so that their handles wait for it.
class StopOnHeldDisk
{
public:
    StopOnHeldDisk(EncryptThread *job, QObject *owner, int heldAt) : m_heldAt(heldAt)
    {
        QObject::connect(
            job, &EncryptThread::Siganl_UpdateThumbnail, job,
            [this](const QString &) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                ++m_restored;
                m_changed.notify_all();
            },
            Qt::DirectConnection);
        WriteBack::SetRangeStep([this, job, owner](int, qint64, qint64) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (++m_started == m_heldAt) {
                m_changed.wait_for(lock, std::chrono::seconds(60),
                                   [this] { return m_restored >= m_heldAt + 2; });
                // As the owner's question does: the job pauses at once, and
                // the answer comes later on the owner's thread.
                job->Slot_WaitForConfirmStop();
                QMetaObject::invokeMethod(
                    owner,
                    [this, job] {
                        job->Slot_ConfirmStop();
                        const std::lock_guard<std::mutex> lock(m_mutex);
                        m_startedAtStop = m_started;
                        m_confirmed = true;
                        m_changed.notify_all();
                    },
                    Qt::QueuedConnection);
                m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_confirmed; });
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~StopOnHeldDisk() { WriteBack::SetRangeStep({}); }
    StopOnHeldDisk(const StopOnHeldDisk &) = delete;
    StopOnHeldDisk &operator=(const StopOnHeldDisk &) = delete;

    bool confirmed()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_confirmed;
    }
    // Write-backs started once the stop had been confirmed.
    int startedAfterStop()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_started - m_startedAtStop;
    }
    int restored()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_restored;
    }

private:
    const int m_heldAt;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    int m_restored = 0;
    int m_startedAtStop = 0;
    bool m_confirmed = false;
};

} // namespace

// A stop confirmed while a slow disk holds the write-back of the restored
// files ends the job as soon as the file in hand is dealt with: no
// write-back is started for the handles still waiting, whatever the disk,
// and the files restored before the stop are whole, with no partial file.
void TestFaults::stopWhileASlowDiskHoldsTheRestore()
{
    const int files = 3000;
    const int folders = 100;
    const JobFolders dirs;
    QStringList sources;
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names.append(QStringLiteral("d%1/f%2.bin").arg(i % folders).arg(i));
        sources.append(dirs.src() + QLatin1Char('/') + names.last());
        QVERIFY(WriteBytes(sources.last(), Pattern(1 + i % 4000, quint32(i))));
    }
    QCOMPARE(Pack(sources, dirs.src(), dirs.backup()), Outcome::Done);

    const HandleLimit limit{256};
    QVERIFY(limit.done());
    FakeJobOwner owner;
    SetUpDecrypt(&owner, dirs.restore());
    auto *job = new EncryptThread(dirs.container(), &owner);
    StopOnHeldDisk disk(job, &owner, 100);
    QVERIFY(Run(job, &owner));
    QVERIFY(disk.confirmed());
    QCOMPARE(job->outcome(), Outcome::Stopped);
    QVERIFY2(job->failureReason().isEmpty(), qPrintable(job->failureReason()));
    QCOMPARE(disk.startedAfterStop(), 0);

    const int restored = disk.restored();
    QVERIFY(restored >= 102);
    QVERIFY(restored < files);
    QStringList expected = names.mid(0, restored);
    expected.sort();
    QCOMPARE(FilesBelow(dirs.restore()), expected);
    for (int i = 0; i < restored; ++i)
        QCOMPARE(ReadBytes(dirs.restore() + QLatin1Char('/') + names.at(i)),
                 Pattern(1 + i % 4000, quint32(i)));
}

// The disk holds the container's writes, and the user, asked while it holds
// them, confirms a stop: the job ends stopped, what it gathered behind the
// held writes (from the read-ahead's window, where the blocks wait to be
// written) is given up, and no container is left; an older one stays as
// it was.
void TestFaults::stopWhileTheDiskHoldsTheContainer()
{
    const JobFolders dirs;
    QList<Source> sizes;
    for (int i = 0; i < 600; ++i)
        sizes.append({QStringLiteral("d%1/f%2.bin").arg(i % 10).arg(i), 10240});
    const QStringList files = MakeSources(dirs.src(), sizes);
    QVERIFY(WriteBytes(dirs.container(), "older container"));

    FakeJobOwner owner;
    SetUpEncrypt(&owner, dirs.src(), dirs.backup());
    auto *job = new EncryptThread(files, &owner);
    // The first start of the container's write-back, a few MiB into it,
    // is held until the stop is confirmed, as the owner's question does:
    // the job pauses at once, and the answer comes on the owner's thread.
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    bool confirmed = false;
    WriteBack::SetRangeStep([&](int, qint64, qint64) {
        std::unique_lock<std::mutex> lock(mutex);
        if (starts++ > 0)
            return;
        job->Slot_WaitForConfirmStop();
        QMetaObject::invokeMethod(
            &owner,
            [&] {
                job->Slot_ConfirmStop();
                const std::lock_guard<std::mutex> confirming(mutex);
                confirmed = true;
                changed.notify_all();
            },
            Qt::QueuedConnection);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return confirmed; });
    });
    const auto realStep = qScopeGuard([] { WriteBack::SetRangeStep({}); });
    QVERIFY(Run(job, &owner));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        QVERIFY(confirmed);
    }
    QCOMPARE(job->outcome(), Outcome::Stopped);
    QVERIFY2(job->failureReason().isEmpty(), qPrintable(job->failureReason()));
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    QVERIFY(owner.EventsNamed(QStringLiteral("InsertPro")).last().args.at(0).toInt() <
            files.size() - 1);
    QCOMPARE(FilesBelow(dirs.backup()), QStringList{QStringLiteral("box.ENC")});
    QCOMPARE(ReadBytes(dirs.container()), QByteArray("older container"));
}

namespace {

// How many handles below limit this process has open.
int OpenBelow(int limit)
{
    int open = 0;
    for (int fd = 0; fd < limit; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open;
}

// The soft limit that leaves a job starting now `free` handles: those open
// now, and the one the job's thread takes for its event loop, leave no room
// below the limit.
rlim_t LimitLeaving(int free)
{
    int soft = 1;
    while (soft - OpenBelow(soft) - 1 < free)
        ++soft;
    return rlim_t(soft);
}

} // namespace

void TestFaults::tooFewHandles_data()
{
    QTest::addColumn<bool>("restoring");
    QTest::addColumn<int>("free"); // handles the process may still open as the job starts
    QTest::addColumn<bool>("works");
    QTest::newRow("backup, 1 handle") << false << 1 << false;
    QTest::newRow("backup, 3 handles") << false << 3 << false;
    QTest::newRow("backup, 4 handles") << false << 4 << true;
    QTest::newRow("backup, 6 handles") << false << 6 << true;
    QTest::newRow("restore, 4 handles") << true << 4 << false;
    QTest::newRow("restore, 17 handles") << true << 17 << false;
    QTest::newRow("restore, 18 handles") << true << 18 << true;
    QTest::newRow("restore, 24 handles") << true << 24 << true;
}

// A limit on open files that leaves a job too few handles to work with
// fails it at its start, saying so, before anything is written; from the
// fewest it works with on, it ends done with every file whole.
void TestFaults::tooFewHandles()
{
    QFETCH(bool, restoring);
    QFETCH(int, free);
    QFETCH(bool, works);
    const JobFolders dirs;
    const QString src = dirs.src();
    QList<Source> sizes;
    for (int i = 0; i < 60; ++i)
        sizes.append({QStringLiteral("d%1/f%2.bin").arg(i % 12).arg(i), qint64(i * 397 % 5000)});
    sizes.append({QStringLiteral("big.bin"), qint64(3 << 20)});
    const QStringList files = MakeSources(src, sizes);
    if (restoring)
        QCOMPARE(Pack(files, src, dirs.backup()), Outcome::Done);
    const QStringList before = Tree(dirs.path());

    FakeJobOwner owner;
    EncryptThread *job = nullptr;
    if (restoring) {
        SetUpDecrypt(&owner, dirs.restore());
        job = new EncryptThread(dirs.container(), &owner);
    } else {
        SetUpEncrypt(&owner, src, dirs.backup());
        job = new EncryptThread(files, &owner);
    }
    {
        const HandleLimit limit{LimitLeaving(free)};
        QVERIFY(limit.done());
        QVERIFY(Run(job, &owner));
    }
    if (!works) {
        QCOMPARE(job->outcome(), Outcome::Failed);
        QCOMPARE(
            job->failureReason(),
            restoring
                ? QStringLiteral("无法恢复文件：%1（打开的文件过多）").arg(dirs.restore())
                : QStringLiteral("无法写入备份文件：%1（打开的文件过多）").arg(dirs.container()));
        QCOMPARE(owner.Names(), QStringList{QStringLiteral("Quit")});
        QCOMPARE(Tree(dirs.path()), before);
        return;
    }
    QCOMPARE(job->outcome(), Outcome::Done);
    QVERIFY2(job->failureReason().isEmpty(), qPrintable(job->failureReason()));
    if (!restoring)
        QCOMPARE(Unpack(dirs.container(), dirs.restore()), Outcome::Done);
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(ReadBytes(dirs.restore() + QLatin1Char('/') + sizes.at(i).name),
                 SourceBytes(sizes, i));
    QCOMPARE(FilesBelow(dirs.restore()).size(), sizes.size());
}

void TestFaults::killWhileWriting_data()
{
    QTest::addColumn<bool>("older");
    QTest::addColumn<bool>("kill");
    QTest::newRow("killed, older container") << true << true;
    QTest::newRow("killed, no older container") << false << true;
    // The same run let go on: the pause came before the container was done.
    QTest::newRow("not killed") << true << false;
}

// The program dies while a container is written: no container of that name
// is partial afterwards.
void TestFaults::killWhileWriting()
{
    QFETCH(bool, older);
    QFETCH(bool, kill);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString container = backup + QStringLiteral("/box.ENC");
    QByteArray olderBytes;
    if (older) {
        QCOMPARE(Pack(MakeSources(dirs.path() + QStringLiteral("/old"),
                                  {{QStringLiteral("old.txt"), 100}}),
                      dirs.path() + QStringLiteral("/old"), backup),
                 Outcome::Done);
        olderBytes = ReadBytes(container);
    }
    const QList<Source> sizes{{QStringLiteral("a.bin"), 40000},
                              {QStringLiteral("b.bin"), 40000},
                              {QStringLiteral("c.bin"), 5000}};
    const QStringList files = MakeSources(src, sizes);

    QProcess helper;
    helper.start(QStringLiteral(TOLVA_FAULTHELPER),
                 QStringList{QStringLiteral("encrypt"), src, backup, QStringLiteral("box"),
                             QStringLiteral("1")} +
                     files);
    QVERIFY(helper.waitForStarted(kWait));
    // By now file 0 and the first block of file 1 have gone to disk.
    QVERIFY(WaitForLine(&helper, "PAUSED"));
    if (kill) {
        helper.kill();
        QVERIFY(helper.waitForFinished(kWait));
        Forward(&helper);
        if (older)
            QCOMPARE(ReadBytes(container), olderBytes);
        QCOMPARE(FilesBelow(backup),
                 older ? QStringList{QStringLiteral("box.ENC")} : QStringList());
        return;
    }
    helper.write("continue\n");
    QVERIFY(helper.waitForFinished(kWait));
    Forward(&helper);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(FilesBelow(backup), QStringList{QStringLiteral("box.ENC")});
    const QString restore = dirs.restore();
    QCOMPARE(Unpack(container, restore), Outcome::Done);
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + sizes.at(i).name), SourceBytes(sizes, i));
}

void TestFaults::killWhileRestoring_data()
{
    QTest::addColumn<bool>("older");
    QTest::addColumn<bool>("kill");
    QTest::newRow("killed, older file") << true << true;
    QTest::newRow("killed, no older file") << false << true;
    QTest::newRow("not killed") << true << false;
}

// The program dies while a file is restored: the files before are whole,
// the interrupted one keeps its older content or is absent, no later file.
void TestFaults::killWhileRestoring()
{
    QFETCH(bool, older);
    QFETCH(bool, kill);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QList<Source> sizes{{QStringLiteral("a.bin"), 40000},
                              {QStringLiteral("b.bin"), 40000},
                              {QStringLiteral("c.bin"), 5000}};
    QCOMPARE(Pack(MakeSources(src, sizes), src, backup), Outcome::Done);
    const QString interrupted = restore + QStringLiteral("/b.bin");
    if (older)
        QVERIFY(WriteBytes(interrupted, "older b"));

    QProcess helper;
    helper.start(QStringLiteral(TOLVA_FAULTHELPER),
                 {QStringLiteral("decrypt"), backup + QStringLiteral("/box.ENC"), restore,
                  QStringLiteral("1")});
    QVERIFY(helper.waitForStarted(kWait));
    QVERIFY(WaitForLine(&helper, "PAUSED"));
    if (kill) {
        helper.kill();
        QVERIFY(helper.waitForFinished(kWait));
        Forward(&helper);
        QCOMPARE(ReadBytes(restore + QStringLiteral("/a.bin")), SourceBytes(sizes, 0));
        if (older)
            QCOMPARE(ReadBytes(interrupted), QByteArray("older b"));
        QStringList expected{QStringLiteral("a.bin")};
        if (older)
            expected.append(QStringLiteral("b.bin"));
        QCOMPARE(FilesBelow(restore), expected);
        return;
    }
    helper.write("continue\n");
    QVERIFY(helper.waitForFinished(kWait));
    Forward(&helper);
    QCOMPARE(helper.exitCode(), 0);
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + sizes.at(i).name), SourceBytes(sizes, i));
}

// Where /proc is not mounted (a chroot, some containers), restoring new
// files still works. The test starts itself again in a private mount
// namespace with /proc unmounted; that run does the checks.
void TestFaults::restoreWithoutProc()
{
    if (!qEnvironmentVariableIsSet(kNoProcEnv)) {
        if (!m_canMount)
            QSKIP(qPrintable(QStringLiteral("no private mount namespace: ") + m_mountNote));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kNoProcEnv), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("restoreWithoutProc")});
        QVERIFY(p.waitForFinished(5 * kWait));
        const QByteArray out = p.readAllStandardOutput();
        Forward(&p);
        std::fputs(out.constData(), stderr);
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestFaults::restoreWithoutProc"), out.constData());
        return;
    }
    // Unmounted here rather than before the process starts: a sanitizer
    // build reads its settings from /proc at start and needs it at the end.
    const ProcUnmounted noProc;
    QVERIFY(noProc.done());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/self/fd")));
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    const QList<Source> sizes{{QStringLiteral("a.bin"), 40000},
                              {QStringLiteral("sub/b.bin"), 1025024},
                              {QStringLiteral("c.bin"), 0}};
    QCOMPARE(Pack(MakeSources(src, sizes), src, backup), Outcome::Done);
    QString reason;
    QCOMPARE(Unpack(backup + QStringLiteral("/box.ENC"), restore, &reason), Outcome::Done);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(ReadBytes(restore + QLatin1Char('/') + sizes.at(i).name), SourceBytes(sizes, i));
    QCOMPARE(FilesBelow(restore), (QStringList{QStringLiteral("a.bin"), QStringLiteral("c.bin"),
                                               QStringLiteral("sub/b.bin")}));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
