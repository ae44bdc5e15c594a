#include "analysisselectsrcthread.h"
#include "bindingpermissions.h"
#include "jobowner.h"
#include "sizelookahead.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Stands in for the widget that starts the walk: only the result fields
// matter here.
class WalkOwner : public QObject, public JobOwner
{
public:
    QString GetCurDir() const override { return {}; }
    QString GetBackupDir() const override { return {}; }
    QString GetEnFileName() const override { return {}; }
    int GetCryptMode() const override { return 0; }
    QString GetLoginUser() const override { return {}; }
    QString GetLoginPasswd() const override { return {}; }
    QStringList &FileList() override { return m_fileList; }
    quint64 &TotalSize() override { return m_totalSize; }
    QObject *OwnerObject() override { return this; }
    void ConnectJobReports(EncryptThread *, bool) override {} // the walk sends no reports

    QStringList m_fileList;
    quint64 m_totalSize = 0;
};

// Records every signal of the walk in the order emitted. The connections are
// direct, so the record is complete once the thread has finished.
class SignalLog
{
public:
    explicit SignalLog(AnalysisSelectSrcThread *thread)
    {
        QObject::connect(
            thread, qOverload<const QString &>(&AnalysisSelectSrcThread::Signal_SetLabelText),
            thread, [this](const QString &path) { Add(QStringLiteral("path ") + path); },
            Qt::DirectConnection);
        QObject::connect(
            thread, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText), thread,
            [this](int n) { Add(QStringLiteral("number ") + QString::number(n)); },
            Qt::DirectConnection);
        QObject::connect(
            thread, &AnalysisSelectSrcThread::Signal_QuitDialog, thread,
            [this] { Add(QStringLiteral("quit")); }, Qt::DirectConnection);
    }

    QStringList Entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }

    QList<int> Numbers() const
    {
        QList<int> numbers;
        for (const QString &e : Entries())
            if (e.startsWith(QLatin1String("number ")))
                numbers.append(e.mid(7).toInt());
        return numbers;
    }

private:
    void Add(const QString &entry)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append(entry);
    }

    mutable QMutex m_mutex;
    QStringList m_entries;
};

void MakeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    // resize leaves a sparse file, so the large sizes cost no disk space.
    QVERIFY(f.resize(size));
}

void RunToEnd(AnalysisSelectSrcThread &thread)
{
    thread.start(QThread::InheritPriority);
    QVERIFY(thread.wait(60000));
}

// The walk as QDir and QFileInfo give it, written down once as the reference
// for the thread's own: what it announces and takes, in order, in the form
// SignalLog records. QDir lists no name that is not valid text; the walk
// hands those on in their place in the sort, and so does this.
class ReferenceWalk
{
public:
    void Source(const QString &path) { Expand(QFileInfo(path)); }

    QStringList log;
    QStringList taken;
    quint64 total = 0;
    QList<quint64> totalAfter; // the total after each file taken

private:
    // An entry of a folder: one QDir lists, or one it leaves out for its
    // name, with what the system says of it.
    struct Item
    {
        QString name;
        QFileInfo info;
        bool undecodable = false;
        bool folder = false;
        qint64 size = 0;
    };

    void Expand(const QFileInfo &info)
    {
        if (info.isDir()) {
            Walk(info);
            return;
        }
        const qint64 size = info.size();
        if (size == 0 || size > 104857600)
            return;
        total += quint64(size);
        Take(info.filePath());
    }

    void Take(const QString &path)
    {
        taken << path;
        totalAfter << total;
        log << "path " + path << "number " + QString::number(++m_count);
    }

    void Walk(const QFileInfo &dir)
    {
        QString key = dir.canonicalFilePath();
        if (key.isEmpty())
            key = dir.absoluteFilePath();
        if (m_descent.contains(key))
            return;
        m_descent.insert(key);
        QList<Item> items;
        for (const QFileInfo &entry : QDir(dir.filePath()).entryInfoList())
            items.append({entry.fileName(), entry});
        for (const Item &extra : Undecodable(dir.filePath())) {
            const auto at = std::find_if(items.begin(), items.end(), [&extra](const Item &item) {
                return item.name.toLower().compare(extra.name.toLower()) > 0;
            });
            items.insert(at, extra);
        }
        for (const Item &item : items) {
            if (item.name == QLatin1String(".") || item.name == QLatin1String(".."))
                continue;
            if (!item.undecodable) {
                log << "path " + item.info.filePath();
                Expand(item.info);
                continue;
            }
            const QString path = QDir(dir.filePath()).filePath(item.name);
            log << "path " + path;
            if (item.folder || (item.size > 0 && item.size <= 104857600))
                Take(path); // handed on: nothing added to the total
        }
        m_descent.remove(key);
    }

    // The entries of a folder that are not hidden, whose names are not
    // UTF-8, and that QDir's filter would list: folders and files, also
    // through links.
    static QList<Item> Undecodable(const QString &dirPath)
    {
        QList<Item> items;
        const QByteArray native = QFile::encodeName(dirPath);
        DIR *dir = ::opendir(native.constData());
        if (!dir)
            return items;
        while (const dirent *d = ::readdir(dir)) {
            const QByteArray name(d->d_name);
            if (name.startsWith('.') || QByteArrayView(name).isValidUtf8())
                continue;
            struct stat st;
            if (::stat((native + '/' + name).constData(), &st) != 0)
                continue;
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                continue;
            items.append({QFile::decodeName(name), QFileInfo(), true, S_ISDIR(st.st_mode),
                          qint64(st.st_size)});
        }
        ::closedir(dir);
        return items;
    }

    QSet<QString> m_descent;
    int m_count = 0;
};

// Names whose order under QDir's sort is easy to get wrong: letter case,
// ASCII signs between the upper- and the lower-case letters, keys longer
// and shorter than eight bytes with a common start, names that differ only
// in case (whose order is that of QDir's unstable sort over the listing),
// and non-ASCII names whose lower case differs from their case folding or
// that lie beyond the basic plane.
QStringList TrickyNames()
{
    QStringList names = {"a",
                         "A",
                         "b",
                         "B",
                         "_x",
                         "[x",
                         "`x",
                         "Zed",
                         "zed",
                         "ZED",
                         "zeD",
                         "a1",
                         "A1",
                         "a10",
                         "A2",
                         "~tilde",
                         "-dash",
                         "0zero",
                         "File.TXT",
                         "file.txt",
                         "FILE.txt",
                         "readme",
                         "README",
                         "ReadMe",
                         "abcdefgh",
                         "ABCDEFGH",
                         "abcdefg",
                         "abcdefghi",
                         "abcdefgH1",
                         "longer-name-than-eight",
                         "LONGER-NAME-THAN-EIGHT",
                         "longer-name-than-eigh",
                         "ä",
                         "Ä",
                         "äb",
                         "Äa",
                         "é",
                         "É",
                         "ς",
                         "σ",
                         "Σ",
                         "ſ",
                         "s",
                         "S",
                         "ß",
                         "ẞ",
                         "İ",
                         "i",
                         "I",
                         "ı",
                         "日本",
                         "中文",
                         "😀",
                         "！",
                         "Ωmega",
                         "ωmega",
                         "Ǆ",
                         "ǅ",
                         "ǆ",
                         "ﬀ",
                         "a😀",
                         "aé",
                         "aE",
                         "ae"};
    // Every case form of a few stems: many ties for the sort.
    for (const QString &stem : {QStringLiteral("ab"), QStringLiteral("xyz")}) {
        for (int mask = 0; mask < (1 << stem.size()); ++mask) {
            QString name = stem;
            for (int i = 0; i < stem.size(); ++i)
                if (mask & (1 << i))
                    name[i] = name[i].toUpper();
            names << name;
        }
    }
    return names;
}

// Fixtures of the comparison with the reference walk.
enum Fixture {
    TrickyNamesFixture,
    LinksAndSpecialFiles,
    HiddenAndUndecodableNames,
    DeeperThanHeldFolders,
    TrailingSeparators,
};

// Creates a file of size bytes at a path given in the system's encoding.
void MakeNativeFile(const QByteArray &path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::ftruncate(fd, size), 0);
    ::close(fd);
}

void MakeSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(native.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

// Paths that Qt cannot name, removed by hand when it goes (before the
// temporary folder that holds them).
class NativeLeftovers
{
public:
    ~NativeLeftovers()
    {
        for (auto it = m_paths.crbegin(); it != m_paths.crend(); ++it)
            if (::unlink(it->constData()) != 0)
                ::rmdir(it->constData());
    }
    void Add(const QByteArray &path) { m_paths << path; }

private:
    QList<QByteArray> m_paths;
};

// Builds a fixture below root; returns the sources to drop.
QStringList BuildFixture(Fixture fixture, const QString &root, NativeLeftovers *leftovers)
{
    const QString f = root + "/F";
    switch (fixture) {
    case TrickyNamesFixture: {
        QDir().mkpath(f);
        qint64 size = 1;
        for (const QString &name : TrickyNames())
            MakeFile(f + '/' + name, size++);
        // Folders among the files, in two case forms.
        MakeFile(f + "/Sub/inner", 3);
        MakeFile(f + "/sub/Inner", 4);
        return {f};
    }
    case LinksAndSpecialFiles: {
        const QString other = root + "/other";
        MakeFile(other + "/target", 7);
        MakeFile(other + "/empty", 0);
        MakeFile(other + "/inside/x", 2);
        MakeFile(f + "/plain", 5);
        QFile::link(other + "/target", f + "/toFile");
        QFile::link(other + "/empty", f + "/toEmpty");
        QFile::link(other + "/inside", f + "/toFolder");
        QFile::link(other + "/missing", f + "/dangling");
        QFile::link(f + "/loop", f + "/loop");
        QFile::link(QStringLiteral("/dev/null"), f + "/toDevice");
        QFile::link(QStringLiteral("target"), f + "/relativeBroken");
        if (::mkfifo(QFile::encodeName(f + "/pipe").constData(), 0644) != 0)
            qWarning("mkfifo failed");
        QFile::link(f + "/pipe", f + "/toPipe");
        MakeSocket(f + "/socket");
        // A dropped link and a dropped pipe: as the files they name.
        return {f, f + "/toFile", f + "/pipe", f + "/dangling"};
    }
    case HiddenAndUndecodableNames: {
        MakeFile(f + "/seen", 1);
        MakeFile(f + "/.hidden", 1);
        MakeFile(f + "/.hiddenDir/inner", 1);
        MakeFile(f + "/...", 1);
        MakeFile(f + "/..x", 1);
        const QByteArray native = QFile::encodeName(f);
        for (const QByteArray &name :
             {QByteArray("/bad\xff\xfe.bin"), QByteArray("/over\xc0\xaflong")}) {
            MakeNativeFile(native + name, 1);
            leftovers->Add(native + name);
        }
        if (::mkdir((native + "/badDir\xff").constData(), 0755) != 0)
            qWarning("mkdir failed");
        leftovers->Add(native + "/badDir\xff");
        MakeNativeFile(native + "/badDir\xff/inner", 1);
        leftovers->Add(native + "/badDir\xff/inner");
        MakeFile(f + "/ok-ü", 1);
        return {f};
    }
    case DeeperThanHeldFolders: {
        QString level = f;
        for (int depth = 0; depth < 80; ++depth) {
            MakeFile(level + "/f", depth % 3); // some empty
            MakeFile(level + "/.h", 1);
            level += "/d";
        }
        // A link from deep down back to the top ends there.
        QDir().mkpath(level);
        QFile::link(f, level + "/up");
        return {f};
    }
    case TrailingSeparators:
        MakeFile(f + "/a", 1);
        MakeFile(f + "/s/b", 1);
        return {f + "/", f + "//", root + "/./F", root + "/F/s/../s"};
    }
    return {};
}

// A chain of folders whose path grows past PATH_MAX, with two files of one
// byte in each, named as short and as long as the folders: made and removed
// through descriptors, since no path reaches the deep end. Removed when it
// goes.
class OverlongChain
{
public:
    explicit OverlongChain(const QString &root) : m_root(QFile::encodeName(root))
    {
        int fd = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        qsizetype length = m_root.size();
        for (int level = 0; fd >= 0 && length < PATH_MAX + 600; ++level) {
            for (const QByteArray &fileName : FileNames()) {
                const int file =
                    ::openat(fd, fileName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (file >= 0) {
                    (void)::write(file, "x", 1);
                    ::close(file);
                }
            }
            const QByteArray name = QByteArray(250, char('a' + level % 26));
            if (::mkdirat(fd, name.constData(), 0755) != 0)
                break;
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            m_names << name;
            length += 1 + name.size();
        }
        if (fd >= 0)
            ::close(fd);
    }

    ~OverlongChain() { Remove(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0); }

    int Levels() const { return int(m_names.size()); }
    // The folder below level, in the folder of that level.
    const QByteArray &Folder(int level) const { return m_names.at(level); }
    // The files of every level; the last folder holds none.
    static QList<QByteArray> FileNames() { return {"f", QByteArray(250, '~')}; }

private:
    void Remove(int fd, int level)
    {
        if (fd < 0)
            return;
        for (const QByteArray &fileName : FileNames())
            ::unlinkat(fd, fileName.constData(), 0);
        if (level < m_names.size()) {
            const char *name = m_names.at(level).constData();
            Remove(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC), level + 1);
            ::unlinkat(fd, name, AT_REMOVEDIR);
        }
        ::close(fd);
    }

    QByteArray m_root;
    QList<QByteArray> m_names;
};

// Fixtures of the entries the walk hands on, each below its own folder:
// mostly a folder F holding the files a and z and, between them, what the
// walk cannot take.
enum HandOnFixture {
    UnreadableSubFolder,        // F/s of mode 000
    SubFolderReadOnly,          // F/s of mode 444: listed, not searched
    SubFolderNotSearchable,     // F/s of mode 600
    UndecodableNames,           // a file, an empty file and a folder
    DroppedFolderUnreadable,    // F of mode 000
    DroppedFolderNotSearchable, // F of mode 600
    DroppedPathNotSearchable,   // a file in a folder of mode 600
    LinkIntoFolderNotSearchable,
    ListingFailsMidway, // of F/s
    SeveralSources,
    LeftOutOnPurpose, // hidden and system entries, links back, sizes
};

// Folders made unreadable for a test, given their permissions back when it
// goes, so that the temporary folder can go too. Each holds a file x.
class LockedFolders
{
public:
    ~LockedFolders()
    {
        for (const QString &folder : std::as_const(m_folders))
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    void Lock(const QString &folder, mode_t mode)
    {
        MakeFile(folder + "/x", 1);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        m_folders << folder;
    }
    const QStringList &Folders() const { return m_folders; }

private:
    QStringList m_folders;
};

// Builds a fixture below root with the sources to drop, relative.
void BuildHandOnFixture(HandOnFixture fixture, const QString &root, NativeLeftovers *leftovers,
                        LockedFolders *locked, QStringList *sources)
{
    *sources = {"F"};
    const QString f = root + "/F";
    const QString l = root + "/L";
    if (fixture != DroppedPathNotSearchable && fixture != SeveralSources) {
        MakeFile(f + "/a", 2);
        MakeFile(f + "/z", 3);
    }
    switch (fixture) {
    case UnreadableSubFolder:
        locked->Lock(f + "/s", 0);
        break;
    case SubFolderReadOnly:
        locked->Lock(f + "/s", 0444);
        break;
    case SubFolderNotSearchable:
        locked->Lock(f + "/s", 0600);
        break;
    case UndecodableNames: {
        const QByteArray native = QFile::encodeName(f);
        MakeNativeFile(native + "/bad\xff\xfe.bin", 4);
        leftovers->Add(native + "/bad\xff\xfe.bin");
        MakeNativeFile(native + "/e\xff", 0);
        leftovers->Add(native + "/e\xff");
        QCOMPARE(::mkdir((native + "/d\xff").constData(), 0755), 0);
        leftovers->Add(native + "/d\xff");
        MakeNativeFile(native + "/d\xff/inner", 1);
        leftovers->Add(native + "/d\xff/inner");
        break;
    }
    case DroppedFolderUnreadable:
        locked->Lock(f, 0);
        break;
    case DroppedFolderNotSearchable:
        locked->Lock(f, 0600);
        break;
    case DroppedPathNotSearchable:
        locked->Lock(l, 0600);
        *sources = {"L/x"};
        break;
    case LinkIntoFolderNotSearchable:
        QVERIFY2(QFile::link(l + "/x", f + "/link"), "link");
        locked->Lock(l, 0600);
        break;
    case ListingFailsMidway:
        MakeFile(f + "/s/x", 1);
        MakeFile(f + "/s/y", 1);
        break;
    case SeveralSources:
        MakeFile(root + "/one", 1);
        MakeFile(root + "/two", 2);
        locked->Lock(f, 0);
        *sources = {"one", "F", "two"};
        break;
    case LeftOutOnPurpose:
        MakeFile(f + "/.hidden", 1);
        MakeFile(f + "/.hiddenDir/x", 1);
        MakeFile(f + "/empty", 0);
        MakeFile(f + "/big", 104857601);
        QVERIFY2(QFile::link(root + "/missing", f + "/broken"), "link");
        QVERIFY2(QFile::link(f + "/loop", f + "/loop"), "link");
        QVERIFY2(QFile::link(f, f + "/back"), "link");
        QCOMPARE(::mkfifo(QFile::encodeName(f + "/pipe").constData(), 0644), 0);
        MakeSocket(f + "/sock");
        *sources = {"F", "missing"};
        break;
    }
}

// A listing that fails after its first read, for one folder.
struct ListingFault
{
    dev_t device = 0;
    ino_t inode = 0;
    int reads = 0;
};
ListingFault g_listingFault;

ssize_t FailingListing(int fd, void *buffer, size_t size)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_dev == g_listingFault.device &&
        st.st_ino == g_listingFault.inode && ++g_listingFault.reads > 1) {
        errno = EIO;
        return -1;
    }
    return ::getdents64(fd, buffer, size);
}

// Entries of the log and of the list relative to root.
QStringList Below(const QString &root, const QStringList &entries)
{
    QStringList out;
    for (const QString &e : entries) {
        if (e.startsWith(QLatin1String("path ")))
            out << "path " + root + '/' + e.mid(5);
        else if (e.startsWith(QLatin1String("number ")) || e == QLatin1String("quit"))
            out << e;
        else
            out << root + '/' + e;
    }
    return out;
}

// Large folders: thousands of entries, numbered in the order the walk meets
// them, as a letter and five digits ("f00000", "f00001-empty", ...), each
// holding some of every kind the walk tells apart, spread over the folder.
enum LargeFixture {
    EveryKind,
    RemovedBeforeLookUp, // files removed after the listing, before their look-up
    LookUpsFail,         // files whose look-up fails with an error
    BelowHeldFolders,    // the large folder lies deeper than the folders held open
    NestedLargeFolders,  // large folders inside the large folder
};

// What a large fixture holds that the reference walk cannot see as the
// thread does.
struct LargeFolderMade
{
    // The numbers of the plain files, whose sizes the walk looks up (see
    // EntryNumber); within each folder in the order the walk meets them.
    QList<int> files;
    // Made empty for the reference walk, which passes them over as the
    // thread leaves them out; they get a size before the thread runs.
    QStringList removed;
    // Their look-ups fail: the thread hands them on, adding nothing.
    quint64 failingBytes = 0;
};

void MakeLargeFolder(const QString &folder, char series, int count, LargeFixture fixture,
                     const QString &linkTarget, NativeLeftovers *leftovers, LargeFolderMade *made)
{
    QVERIFY(QDir().mkpath(folder));
    const QByteArray native = QFile::encodeName(folder);
    for (int n = 0; n < count && !QTest::currentTestFailed(); ++n) {
        const QString name =
            QStringLiteral("%1%2").arg(QLatin1Char(series)).arg(n, 5, 10, QLatin1Char('0'));
        const QString path = folder + '/' + name;
        const qint64 size = n + 1; // every file its own size: a result mixed up shows
        // A plain file, whose size the walk looks up.
        const auto file = [&](const QString &suffix, qint64 bytes) {
            made->files << ((series << 20) | n);
            MakeFile(path + suffix, bytes);
        };
        if (n % 50 == 25)
            MakeFile(folder + "/." + name, 1); // hidden, beside the numbered entry
        if (n == 0) {
            file({}, size); // first in the order: a plain file
        } else if (fixture == NestedLargeFolders && series == 'f' && n == 1200) {
            MakeLargeFolder(path + "-dir", 'g', 600, fixture, linkTarget, leftovers, made);
        } else if (fixture == NestedLargeFolders && series == 'g' && n == 300) {
            MakeLargeFolder(path + "-dir", 'h', 300, fixture, linkTarget, leftovers, made);
        } else if (n % 97 == 5) {
            MakeFile(path + "-dir/x1", 3);
            MakeFile(path + "-dir/x2", 0);
        } else if (n % 89 == 7) {
            file("-empty", 0);
        } else if (n % 211 == 11) {
            file("-big", 104857601); // sparse
        } else if (n % 331 == 13) {
            file("-max", 104857600); // sparse, and taken
        } else if (n % 53 == 17) {
            file(QStringLiteral("-äΣ"), size); // the sort's slow path
        } else if (n % 149 == 19) {
            // Not UTF-8: handed on.
            made->files << ((series << 20) | n);
            const QByteArray bad = native + '/' + name.toLatin1() + "-\xff";
            MakeNativeFile(bad, size);
            leftovers->Add(bad);
        } else if (n % 101 == 23) {
            QVERIFY(QFile::link(linkTarget, path + "-link"));
        } else if (fixture == RemovedBeforeLookUp && n % 37 == 3) {
            file("-gone", 0);
            made->removed << path + "-gone";
        } else if (fixture == LookUpsFail && n % 41 == 9) {
            file("-fail", size);
            made->failingBytes += quint64(size);
        } else {
            file({}, size);
        }
    }
}

// Builds a large fixture below root; returns the source to drop.
QString BuildLargeFixture(LargeFixture fixture, const QString &root, NativeLeftovers *leftovers,
                          LargeFolderMade *made)
{
    const QString target = root + "/target";
    MakeFile(target, 7);
    QString folder = root + "/F";
    if (fixture == BelowHeldFolders) {
        for (int depth = 0; depth < 70; ++depth)
            folder += "/d";
    }
    MakeLargeFolder(folder, 'f', 2400, fixture, target, leftovers, made);
    return root + "/F";
}

// How the look-ahead's threads and the walk are made to meet.
enum class Pace {
    Free, // nothing is held
    // The walk's own look-up of the first file waits until another thread
    // has made one: the threads run ahead of the walk.
    WalkHeld,
    // A thread's look-up that does not follow its own last one in the
    // walk's order waits until the walk has announced the file looked up
    // before it: the walk reaches what the threads have in hand.
    ThreadsHeld,
};

// Watches and steers the walk's look-ups of its entries, wherever they are
// made. A name ending in "-gone" is removed right before its look-up; one
// ending in "-fail" fails with EIO.
struct LookUpSeam
{
    std::mutex mutex;
    std::condition_variable changed;
    Pace pace = Pace::WalkHeld;
    std::atomic<Qt::HANDLE> walkThread{nullptr};
    QHash<int, int> previousFile; // the file looked up before each, in the walk's order
    int madeElsewhere = 0;        // look-ups of numbered entries on other threads
    QSet<int> announced;          // numbered entries the walk has announced
    bool timedOut = false;        // a held look-up was never let go

    void Reset(Pace p, const QList<int> &files)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        pace = p;
        walkThread = nullptr;
        previousFile.clear();
        QHash<int, int> lastOfSeries;
        for (const int file : files) {
            const auto last = lastOfSeries.constFind(file >> 20);
            if (last != lastOfSeries.cend())
                previousFile.insert(file, *last);
            lastOfSeries.insert(file >> 20, file);
        }
        madeElsewhere = 0;
        announced.clear();
        timedOut = false;
    }
};
LookUpSeam g_seam;

// The number of a numbered entry's name, its letter in the high bits, so
// that the number before it is one less; -1 for any other name.
int EntryNumber(QByteArrayView name)
{
    if (name.size() < 6 || name.at(0) < 'a' || name.at(0) > 'z')
        return -1;
    int number = 0;
    for (int i = 1; i < 6; ++i) {
        if (name.at(i) < '0' || name.at(i) > '9')
            return -1;
        number = number * 10 + (name.at(i) - '0');
    }
    return (name.at(0) << 20) | number;
}

// What the walk announces, for the seam.
void Announced(const QString &path)
{
    const int number = EntryNumber(path.mid(path.lastIndexOf('/') + 1).toUtf8());
    if (number < 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(g_seam.mutex);
        g_seam.announced.insert(number);
    }
    g_seam.changed.notify_all();
}

int SteeredLookUp(int at, const char *path, struct stat *st, int flags)
{
    // What this thread looked up last: a look-up that follows it goes on
    // with the same piece of work.
    thread_local int last = -1;
    const char *slash = std::strrchr(path, '/');
    const QByteArrayView name(slash ? slash + 1 : path);
    const int number = EntryNumber(name);
    const bool onWalk = QThread::currentThreadId() == g_seam.walkThread.load();
    if (number >= 0) {
        std::unique_lock<std::mutex> lock(g_seam.mutex);
        // Once a hold was never let go, the walk has gone wrong: nothing
        // more is held, so that it ends and the test says so.
        const auto waitFor = [&lock](const std::function<bool()> &ready) {
            if (!g_seam.timedOut && !g_seam.changed.wait_for(lock, std::chrono::seconds(30), ready))
                g_seam.timedOut = true;
        };
        if (g_seam.pace == Pace::WalkHeld && onWalk && name == "f00000")
            waitFor([] { return g_seam.madeElsewhere > 0; });
        const int previous = g_seam.previousFile.value(number, -1);
        if (g_seam.pace == Pace::ThreadsHeld && !onWalk && previous >= 0 && last != previous)
            waitFor([previous] { return g_seam.announced.contains(previous); });
    }
    if (name.endsWith("-gone"))
        ::unlinkat(at, path, 0);
    int result = -1;
    if (name.endsWith("-fail"))
        errno = EIO;
    else
        result = ::fstatat(at, path, st, flags);
    const int error = errno;
    if (number >= 0) {
        last = number;
        if (!onWalk) {
            {
                const std::lock_guard<std::mutex> lock(g_seam.mutex);
                ++g_seam.madeElsewhere;
            }
            g_seam.changed.notify_all();
        }
    }
    errno = error;
    return result;
}

// Counts the signals of the walk that come from any other thread than its
// own.
class SignalThreads
{
public:
    explicit SignalThreads(AnalysisSelectSrcThread *thread)
    {
        const auto check = [this, thread] {
            if (QThread::currentThread() != thread)
                ++m_elsewhere;
        };
        QObject::connect(thread,
                         qOverload<const QString &>(&AnalysisSelectSrcThread::Signal_SetLabelText),
                         thread, check, Qt::DirectConnection);
        QObject::connect(thread, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText),
                         thread, check, Qt::DirectConnection);
        QObject::connect(thread, &AnalysisSelectSrcThread::Signal_QuitDialog, thread, check,
                         Qt::DirectConnection);
    }
    int Elsewhere() const { return m_elsewhere; }

private:
    std::atomic<int> m_elsewhere{0};
};

} // namespace

class TestAnalysisSelectSrcThread : public QObject
{
    Q_OBJECT
private slots:
    void workedExample();
    void singleSource_data();
    void singleSource();
    void numberingRunsOnAcrossSources();
    void constructorEmptiesListAndKeepsTotal();
    void hiddenEntriesInsideFolderLeftOut();
    void linkToFolderIsFollowed();
    void linkCycleEnds();
    void stopOrContinueWhileWaiting_data();
    void stopOrContinueWhileWaiting();
    void stopBeforeStartTakesNothing();
    void matchesQDirWalk_data();
    void matchesQDirWalk();
    void handedOnEntries_data();
    void handedOnEntries();
    void pathsPastTheSystemLimit_data();
    void pathsPastTheSystemLimit();
    void listDirFilesListsFoldersFirst();
    void listDirFilesEndsOnLinkCycle();
    void largeFolderMatchesQDirWalk_data();
    void largeFolderMatchesQDirWalk();
    void stopOrContinueInLargeFolder_data();
    void stopOrContinueInLargeFolder();

private:
    // Makes the walk take every entry's type as unknown, as some file
    // systems list them.
    static void SetEntryTypesUnknown(bool unknown)
    {
#ifdef Q_OS_LINUX
        AnalysisSelectSrcThread::s_entryTypesUnknown = unknown;
#else
        Q_UNUSED(unknown);
#endif
    }
    static void SetListingFails(bool fails)
    {
        AnalysisSelectSrcThread::s_readListing = fails ? FailingListing : ::getdents64;
    }
    // How the walk looks its entries up; null for the system's own call.
    static void SetLookUp(int (*lookUp)(int, const char *, struct stat *, int))
    {
        AnalysisSelectSrcThread::s_lookUp = lookUp ? lookUp : ::fstatat;
    }
};

void TestAnalysisSelectSrcThread::workedExample()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString f = tmp.filePath(QStringLiteral("F"));
    MakeFile(f + "/a.txt", 10);
    MakeFile(f + "/B.txt", 0);
    MakeFile(f + "/s/c.txt", 5);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({f}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    const QStringList expected = {
        "path " + f + "/a.txt",
        "path " + f + "/a.txt",
        "number 1",
        "path " + f + "/B.txt",
        "path " + f + "/s",
        "path " + f + "/s/c.txt",
        "path " + f + "/s/c.txt",
        "number 2",
        "quit",
    };
    QCOMPARE(log.Entries(), expected);
    QCOMPARE(owner.m_fileList, QStringList({f + "/a.txt", f + "/s/c.txt"}));
    QCOMPARE(owner.m_totalSize, quint64(15));
    QVERIFY(!thread.IsStopped());
}

void TestAnalysisSelectSrcThread::singleSource_data()
{
    // size < 0: the path is not created.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("taken");

    QTest::newRow("one byte") << qint64(1) << true;
    QTest::newRow("exactly 100 MiB") << qint64(104857600) << true;
    QTest::newRow("one byte over 100 MiB") << qint64(104857601) << false;
    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("missing path") << qint64(-1) << false;
}

void TestAnalysisSelectSrcThread::singleSource()
{
    QFETCH(qint64, size);
    QFETCH(bool, taken);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("file.bin"));
    if (size >= 0)
        MakeFile(path, size);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({path}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    if (taken) {
        QCOMPARE(log.Entries(), QStringList({"path " + path, "number 1", "quit"}));
        QCOMPARE(owner.m_fileList, QStringList{path});
        QCOMPARE(owner.m_totalSize, quint64(size));
    } else {
        // Passed over silently: nothing but the end of the walk.
        QCOMPARE(log.Entries(), QStringList{"quit"});
        QVERIFY(owner.m_fileList.isEmpty());
        QCOMPARE(owner.m_totalSize, quint64(0));
    }
}

void TestAnalysisSelectSrcThread::numberingRunsOnAcrossSources()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString one = tmp.filePath(QStringLiteral("one.txt"));
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    const QString two = tmp.filePath(QStringLiteral("two.txt"));
    MakeFile(one, 3);
    MakeFile(dir + "/x", 1);
    MakeFile(dir + "/empty", 0);
    MakeFile(dir + "/sub/y", 2);
    MakeFile(two, 4);

    WalkOwner owner;
    const QStringList sources = {one, dir, tmp.filePath(QStringLiteral("missing")), two, one};
    AnalysisSelectSrcThread thread(sources, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    // A source dropped twice is taken twice, as dropped.
    QCOMPARE(owner.m_fileList, QStringList({one, dir + "/sub/y", dir + "/x", two, one}));
    QCOMPARE(log.Numbers(), QList<int>({1, 2, 3, 4, 5}));
    QCOMPARE(log.Numbers().last(), owner.m_fileList.size());
    QCOMPARE(owner.m_totalSize, quint64(3 + 2 + 1 + 4 + 3));
    QCOMPARE(log.Entries().last(), QStringLiteral("quit"));
}

void TestAnalysisSelectSrcThread::constructorEmptiesListAndKeepsTotal()
{
    WalkOwner owner;
    owner.m_fileList = {QStringLiteral("/old/entry")};
    owner.m_totalSize = 7;
    AnalysisSelectSrcThread thread({}, &owner);
    QVERIFY(owner.m_fileList.isEmpty());
    QCOMPARE(owner.m_totalSize, quint64(7));
    QCOMPARE(thread.parent(), &owner);

    SignalLog log(&thread);
    RunToEnd(thread);
    QCOMPARE(log.Entries(), QStringList{"quit"});
    QCOMPARE(owner.m_totalSize, quint64(7));
}

void TestAnalysisSelectSrcThread::hiddenEntriesInsideFolderLeftOut()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    MakeFile(dir + "/.hidden", 5);
    MakeFile(dir + "/.hiddendir/inner", 5);
    MakeFile(dir + "/seen", 1);
    const QString hiddenDropped = tmp.filePath(QStringLiteral(".dropped"));
    MakeFile(hiddenDropped, 2);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({dir, hiddenDropped}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    QCOMPARE(owner.m_fileList, QStringList({dir + "/seen", hiddenDropped}));
    for (const QString &e : log.Entries())
        QVERIFY2(!e.contains(QLatin1String("hidden")), qPrintable(e));
}

void TestAnalysisSelectSrcThread::linkToFolderIsFollowed()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString other = tmp.filePath(QStringLiteral("other"));
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    MakeFile(other + "/z", 4);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::link(other, dir + "/link"));

    WalkOwner owner;
    AnalysisSelectSrcThread thread({dir}, &owner);
    RunToEnd(thread);

    QCOMPARE(owner.m_fileList, QStringList{dir + "/link/z"});
}

void TestAnalysisSelectSrcThread::linkCycleEnds()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString f = tmp.filePath(QStringLiteral("F"));
    MakeFile(f + "/a", 1);
    MakeFile(f + "/s/b", 1);
    QVERIFY(QDir().mkpath(f + "/t"));
    QVERIFY(QFile::link(f, f + "/s/up"));         // back to the dropped folder
    QVERIFY(QFile::link(f + "/t", f + "/t/me"));  // a folder linking to itself
    QVERIFY(QFile::link(f + "/t", f + "/s/toT")); // s and t link to each other
    QVERIFY(QFile::link(f + "/s", f + "/t/toS"));

    WalkOwner owner;
    AnalysisSelectSrcThread thread({f}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    // A link is cut only where it leads back into a folder of its own
    // descent; t reached through s, and s through t, are walked once each.
    QCOMPARE(owner.m_fileList, QStringList({f + "/a", f + "/s/b", f + "/t/toS/b"}));
    QVERIFY(log.Entries().contains("path " + f + "/s/up"));
    QVERIFY(log.Entries().contains("path " + f + "/t/me"));
    QCOMPARE(log.Entries().last(), QStringLiteral("quit"));
}

void TestAnalysisSelectSrcThread::stopOrContinueWhileWaiting_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("stop confirmed") << true;
    QTest::newRow("stop declined") << false;
}

void TestAnalysisSelectSrcThread::stopOrContinueWhileWaiting()
{
    QFETCH(bool, confirm);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    for (const char *name : {"f1", "f2", "f3", "f4"})
        MakeFile(dir + '/' + name, 1);
    const QString later = tmp.filePath(QStringLiteral("later"));
    MakeFile(later, 1);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({dir, later}, &owner);
    SignalLog log(&thread);
    // The user presses Cancel right after the second file was taken; the
    // worker must wait at its next check point until the answer comes.
    QSemaphore paused;
    connect(
        &thread, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText), &thread,
        [&](int n) {
            if (n == 2) {
                thread.Slot_WaitForConfirmStop();
                paused.release();
            }
        },
        Qt::DirectConnection);

    thread.start(QThread::InheritPriority);
    QVERIFY(paused.tryAcquire(1, 60000));
    // While the question is open the walk takes nothing more.
    QVERIFY(!thread.wait(200));
    QCOMPARE(log.Numbers(), QList<int>({1, 2}));

    if (confirm)
        thread.Slot_ConfirmStop();
    else
        thread.Slot_ContinueProcessing();
    QVERIFY(thread.wait(60000));

    QCOMPARE(thread.IsStopped(), confirm);
    QCOMPARE(log.Entries().last(), QStringLiteral("quit"));
    if (confirm) {
        QCOMPARE(owner.m_fileList, QStringList({dir + "/f1", dir + "/f2"}));
        QCOMPARE(log.Numbers(), QList<int>({1, 2}));
        // Nothing announced after the stop: the last file taken is followed
        // only by the end of the walk.
        const QStringList e = log.Entries();
        QCOMPARE(e.at(e.size() - 2), QStringLiteral("number 2"));
    } else {
        QCOMPARE(owner.m_fileList,
                 QStringList({dir + "/f1", dir + "/f2", dir + "/f3", dir + "/f4", later}));
        QCOMPARE(log.Numbers(), QList<int>({1, 2, 3, 4, 5}));
    }
}

void TestAnalysisSelectSrcThread::stopBeforeStartTakesNothing()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("f"));
    MakeFile(path, 1);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({path}, &owner);
    SignalLog log(&thread);
    thread.Slot_ConfirmStop();
    RunToEnd(thread);

    QVERIFY(owner.m_fileList.isEmpty());
    QCOMPARE(log.Entries(), QStringList{"quit"});
}

void TestAnalysisSelectSrcThread::matchesQDirWalk_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<bool>("typesUnknown");

    const QList<QPair<const char *, Fixture>> fixtures = {
        {"tricky names", TrickyNamesFixture},
        {"links and special files", LinksAndSpecialFiles},
        {"hidden and undecodable names", HiddenAndUndecodableNames},
        {"deeper than the folders held open", DeeperThanHeldFolders},
        {"trailing separators", TrailingSeparators},
    };
    for (const auto &f : fixtures) {
        QTest::addRow("%s, types from the listing", f.first) << int(f.second) << false;
        QTest::addRow("%s, types unknown", f.first) << int(f.second) << true;
    }
}

void TestAnalysisSelectSrcThread::matchesQDirWalk()
{
    QFETCH(int, fixture);
    QFETCH(bool, typesUnknown);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    NativeLeftovers leftovers;
    const QStringList sources = BuildFixture(Fixture(fixture), tmp.path(), &leftovers);
    if (QTest::currentTestFailed())
        return;

    ReferenceWalk reference;
    for (const QString &source : sources)
        reference.Source(source);
    reference.log << QStringLiteral("quit");

    WalkOwner owner;
    AnalysisSelectSrcThread thread(sources, &owner);
    SignalLog log(&thread);
    SetEntryTypesUnknown(typesUnknown);
    RunToEnd(thread);
    SetEntryTypesUnknown(false);

    QCOMPARE(log.Entries(), reference.log);
    QCOMPARE(owner.m_fileList, reference.taken);
    QCOMPARE(owner.m_totalSize, reference.total);
}

void TestAnalysisSelectSrcThread::handedOnEntries_data()
{
    // Paths relative to the fixture's folder.
    QTest::addColumn<int>("fixture");
    QTest::addColumn<bool>("typesUnknown");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<quint64>("total");

    // F/a and F/z around what is examined between them.
    const auto around = [](const QStringList &between, int last) {
        return QStringList{"path F/a", "path F/a", "number 1"} + between +
               QStringList{"path F/z", "path F/z", "number " + QString::number(last), "quit"};
    };
    const QStringList folderHandedOn = around({"path F/s", "path F/s/", "number 2"}, 3);
    const struct
    {
        const char *name;
        HandOnFixture fixture;
        QStringList log;
        QStringList list;
        quint64 total;
    } rows[] = {
        {"sub-folder of mode 000", UnreadableSubFolder, folderHandedOn, {"F/a", "F/s/", "F/z"}, 5},
        {"sub-folder of mode 444", SubFolderReadOnly, folderHandedOn, {"F/a", "F/s/", "F/z"}, 5},
        {"sub-folder of mode 600",
         SubFolderNotSearchable,
         folderHandedOn,
         {"F/a", "F/s/", "F/z"},
         5},
        {"listing of a sub-folder fails midway",
         ListingFailsMidway,
         folderHandedOn,
         {"F/a", "F/s/", "F/z"},
         5},
        // The empty one is passed over as any empty file; the folder is
        // handed on without being walked.
        {"names that are not UTF-8",
         UndecodableNames,
         around({"path F/bad\uFFFD\uFFFD.bin", "path F/bad\uFFFD\uFFFD.bin", "number 2",
                 "path F/d\uFFFD", "path F/d\uFFFD", "number 3", "path F/e\uFFFD"},
                4),
         {"F/a", "F/bad\uFFFD\uFFFD.bin", "F/d\uFFFD", "F/z"},
         5},
        {"dropped folder of mode 000",
         DroppedFolderUnreadable,
         {"path F/", "number 1", "quit"},
         {"F/"},
         0},
        {"dropped folder of mode 600",
         DroppedFolderNotSearchable,
         {"path F/", "number 1", "quit"},
         {"F/"},
         0},
        {"dropped file in a folder of mode 600",
         DroppedPathNotSearchable,
         {"path L/x", "number 1", "quit"},
         {"L/x"},
         0},
        {"link to a file in a folder of mode 600",
         LinkIntoFolderNotSearchable,
         around({"path F/link", "path F/link", "number 2"}, 3),
         {"F/a", "F/link", "F/z"},
         5},
        {"numbering runs on across sources",
         SeveralSources,
         {"path one", "number 1", "path F/", "number 2", "path two", "number 3", "quit"},
         {"one", "F/", "two"},
         3},
        // Nothing of these is handed on: hidden and system entries are not
        // even announced, a link back into the walk, an empty and a too
        // large file are announced only, a missing source makes no sound.
        {"left out on purpose",
         LeftOutOnPurpose,
         {"path F/a", "path F/a", "number 1", "path F/back", "path F/big", "path F/empty",
          "path F/z", "path F/z", "number 2", "quit"},
         {"F/a", "F/z"},
         5},
    };
    for (const auto &row : rows) {
        for (const bool unknown : {false, true}) {
            QTest::addRow("%s, types %s", row.name, unknown ? "unknown" : "from the listing")
                << int(row.fixture) << unknown << row.log << row.list << row.total;
        }
    }
}

// What the walk cannot take although it was chosen is handed on in its
// place, once, as a file is taken; permissions bind the walk here as they
// bind an ordinary user, also when the tests run as root.
void TestAnalysisSelectSrcThread::handedOnEntries()
{
    QFETCH(int, fixture);
    QFETCH(bool, typesUnknown);
    QFETCH(QStringList, log);
    QFETCH(QStringList, list);
    QFETCH(quint64, total);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    NativeLeftovers leftovers;
    LockedFolders locked;
    QStringList sources;
    BuildHandOnFixture(HandOnFixture(fixture), tmp.path(), &leftovers, &locked, &sources);
    if (QTest::currentTestFailed())
        return;
    sources = Below(tmp.path(), sources);
    if (fixture == ListingFailsMidway) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(tmp.filePath("F/s")).constData(), &st), 0);
        g_listingFault = {st.st_dev, st.st_ino, 0};
        SetListingFails(true);
    }
    const auto reset = qScopeGuard([] {
        SetListingFails(false);
        SetEntryTypesUnknown(false);
    });

    WalkOwner owner;
    AnalysisSelectSrcThread thread(sources, &owner);
    SignalLog signalLog(&thread);
    {
        const BindingPermissions binding;
        QVERIFY(binding.isValid());
        for (const QString &folder : locked.Folders()) {
            const int fd =
                ::open(QFile::encodeName(folder + "/x").constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            QVERIFY2(fd < 0 && errno == EACCES, qPrintable(folder + " is not locked"));
        }
        SetEntryTypesUnknown(typesUnknown);
        // The walk's thread starts with this thread's capabilities.
        RunToEnd(thread);
    }

    QCOMPARE(signalLog.Entries(), Below(tmp.path(), log));
    QCOMPARE(owner.m_fileList, Below(tmp.path(), list));
    QCOMPARE(owner.m_totalSize, total);
    if (fixture == ListingFailsMidway)
        QCOMPARE(g_listingFault.reads, 2);
}

void TestAnalysisSelectSrcThread::pathsPastTheSystemLimit_data()
{
    QTest::addColumn<bool>("typesUnknown");
    QTest::newRow("types from the listing") << false;
    QTest::newRow("types unknown") << true;
}

void TestAnalysisSelectSrcThread::pathsPastTheSystemLimit()
{
    // The walk reaches entries through their folder's descriptor, where a
    // path of any length works; but no path past the system's limit can be
    // read by the job, so what lies there is handed on as its path, file or
    // folder, and such a folder is not walked.
    QFETCH(bool, typesUnknown);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const OverlongChain chain(tmp.path());
    QVERIFY(chain.Levels() > 16);

    // Depth-first, level by level: the two files and the next folder,
    // sorted as QDir sorts them, until a folder lies past the limit.
    QStringList log;
    QStringList list;
    quint64 total = 0;
    int handedOn = 0;
    const std::function<void(const QString &, int)> walk = [&](const QString &dir, int level) {
        QList<QByteArray> names = OverlongChain::FileNames();
        names << chain.Folder(level);
        std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
            return a.toLower() < b.toLower();
        });
        for (const QByteArray &name : names) {
            const QString path = dir + '/' + QString::fromLatin1(name);
            log << "path " + path;
            const bool past = QFile::encodeName(path).size() >= PATH_MAX;
            if (name == chain.Folder(level) && !past) {
                walk(path, level + 1);
                continue;
            }
            list << path;
            log << "path " + path << "number " + QString::number(list.size());
            if (past)
                ++handedOn;
            else
                ++total;
        }
    };
    walk(tmp.path(), 0);
    log << QStringLiteral("quit");
    QVERIFY(handedOn >= 2); // the folder past the limit and the long file beside it

    WalkOwner owner;
    AnalysisSelectSrcThread thread({tmp.path()}, &owner);
    SignalLog signalLog(&thread);
    SetEntryTypesUnknown(typesUnknown);
    RunToEnd(thread);
    SetEntryTypesUnknown(false);

    QCOMPARE(signalLog.Entries(), log);
    QCOMPARE(owner.m_fileList, list);
    QCOMPARE(owner.m_totalSize, total);
}

void TestAnalysisSelectSrcThread::listDirFilesListsFoldersFirst()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString d = tmp.filePath(QStringLiteral("d"));
    MakeFile(d + "/b", 0); // no size limit here: empty files are listed too
    MakeFile(d + "/A", 1);
    MakeFile(d + "/z/inner", 1);
    MakeFile(d + "/.hidden", 1);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({}, &owner);
    SignalLog log(&thread);
    QStringList list;
    thread.ListDirFiles(d, &list);
    thread.ListDirFiles(tmp.filePath(QStringLiteral("missing")), &list);

    QCOMPARE(list, QStringList({d + "/z/inner", d + "/A", d + "/b"}));
    QCOMPARE(log.Numbers(), QList<int>({1, 2, 3}));
    QCOMPARE(owner.m_totalSize, quint64(0));
}

void TestAnalysisSelectSrcThread::listDirFilesEndsOnLinkCycle()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString d = tmp.filePath(QStringLiteral("d"));
    MakeFile(d + "/s/f", 1);
    QVERIFY(QFile::link(d, d + "/s/up"));

    WalkOwner owner;
    AnalysisSelectSrcThread thread({}, &owner);
    QStringList list;
    thread.ListDirFiles(d, &list);
    QCOMPARE(list, QStringList{d + "/s/f"});
}

void TestAnalysisSelectSrcThread::largeFolderMatchesQDirWalk_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<int>("pace");

    const QList<QPair<const char *, LargeFixture>> fixtures = {
        {"files of every kind", EveryKind},
        {"files removed before their look-up", RemovedBeforeLookUp},
        {"look-ups that fail", LookUpsFail},
        {"deeper than the folders held open", BelowHeldFolders},
        {"large folders inside it", NestedLargeFolders},
    };
    for (const auto &f : fixtures) {
        QTest::addRow("%s, look-ahead ahead of the walk", f.first)
            << int(f.second) << int(Pace::WalkHeld);
        QTest::addRow("%s, walk reaching what is in hand", f.first)
            << int(f.second) << int(Pace::ThreadsHeld);
    }
}

// The sizes of a large folder's files are looked up ahead of the walk, on
// other threads and out of order; the walk must still announce, take, leave
// out and hand on each entry in its place, as QDir's walk does.
void TestAnalysisSelectSrcThread::largeFolderMatchesQDirWalk()
{
    QFETCH(int, fixture);
    QFETCH(int, pace);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    NativeLeftovers leftovers;
    LargeFolderMade made;
    const QString source = BuildLargeFixture(LargeFixture(fixture), tmp.path(), &leftovers, &made);
    if (QTest::currentTestFailed())
        return;

    ReferenceWalk reference;
    reference.Source(source);
    reference.log << QStringLiteral("quit");
    // Removed files had no size for the reference; the walk must not take
    // them from a look-up made before they went.
    for (const QString &path : std::as_const(made.removed))
        QVERIFY(QFile::resize(path, 5));

    // Without threads beside the walk nothing is looked up ahead, and
    // nothing may be held.
    const bool ahead = SizeLookAhead::DefaultThreadCount() > 0;
    g_seam.Reset(ahead ? Pace(pace) : Pace::Free, made.files);
    SetLookUp(SteeredLookUp);
    const auto reset = qScopeGuard([] { SetLookUp(nullptr); });

    WalkOwner owner;
    AnalysisSelectSrcThread thread({source}, &owner);
    connect(
        &thread, &QThread::started, &thread, [] { g_seam.walkThread = QThread::currentThreadId(); },
        Qt::DirectConnection);
    connect(&thread, qOverload<const QString &>(&AnalysisSelectSrcThread::Signal_SetLabelText),
            &thread, Announced, Qt::DirectConnection);
    SignalLog log(&thread);
    SignalThreads threads(&thread);
    RunToEnd(thread);

    QVERIFY(!g_seam.timedOut);
    QCOMPARE(log.Entries(), reference.log);
    QCOMPARE(owner.m_fileList, reference.taken);
    QCOMPARE(owner.m_totalSize, reference.total - made.failingBytes);
    QCOMPARE(threads.Elsewhere(), 0);
    for (const QString &path : std::as_const(made.removed))
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path + " was never looked up"));
    if (ahead && Pace(pace) == Pace::WalkHeld)
        QVERIFY(g_seam.madeElsewhere > 0);
}

void TestAnalysisSelectSrcThread::stopOrContinueInLargeFolder_data()
{
    // The user presses Cancel right after the file named was taken.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("confirm");

    QTest::newRow("stop after the first file") << "F/f00000" << true;
    QTest::newRow("stop in the middle") << "F/f00700" << true;
    QTest::newRow("stop in a large folder inside") << "F/f01200-dir/g00100" << true;
    QTest::newRow("stop declined in the middle") << "F/f00700" << false;
}

// While the walk waits for the user's answer the look-ahead may have looked
// up files beyond it; none of them may be taken after a stop, and the order
// goes on unchanged when the walk goes on.
void TestAnalysisSelectSrcThread::stopOrContinueInLargeFolder()
{
    QFETCH(QString, after);
    QFETCH(bool, confirm);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    NativeLeftovers leftovers;
    LargeFolderMade made;
    const QString source = BuildLargeFixture(NestedLargeFolders, tmp.path(), &leftovers, &made);
    if (QTest::currentTestFailed())
        return;
    ReferenceWalk reference;
    reference.Source(source);
    reference.log << QStringLiteral("quit");
    const int stopAt = int(reference.taken.indexOf(tmp.filePath(after))) + 1;
    QVERIFY(stopAt > 0);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({source}, &owner);
    SignalLog log(&thread);
    SignalThreads threads(&thread);
    // A walk that failed the test is not left waiting for an answer.
    const auto release = qScopeGuard([&thread] {
        thread.Slot_ConfirmStop();
        thread.wait();
    });
    QSemaphore paused;
    connect(
        &thread, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText), &thread,
        [&](int n) {
            if (n == stopAt) {
                thread.Slot_WaitForConfirmStop();
                paused.release();
            }
        },
        Qt::DirectConnection);

    thread.start(QThread::InheritPriority);
    QVERIFY(paused.tryAcquire(1, 60000));
    // While the question is open the walk takes nothing more.
    QVERIFY(!thread.wait(200));
    QCOMPARE(log.Numbers().size(), stopAt);

    if (confirm)
        thread.Slot_ConfirmStop();
    else
        thread.Slot_ContinueProcessing();
    QVERIFY(thread.wait(60000));

    QCOMPARE(threads.Elsewhere(), 0);
    if (!confirm) {
        QCOMPARE(log.Entries(), reference.log);
        QCOMPARE(owner.m_fileList, reference.taken);
        QCOMPARE(owner.m_totalSize, reference.total);
        return;
    }
    // Everything up to the file's number, then only the end of the walk.
    const QString last = "number " + QString::number(stopAt);
    QCOMPARE(log.Entries(),
             reference.log.mid(0, reference.log.indexOf(last) + 1) + QStringList{"quit"});
    QCOMPARE(owner.m_fileList, reference.taken.mid(0, stopAt));
    QCOMPARE(owner.m_totalSize, reference.totalAfter.at(stopAt - 1));
}

QTEST_GUILESS_MAIN(TestAnalysisSelectSrcThread)
#include "tst_analysisselectsrcthread.moc"
