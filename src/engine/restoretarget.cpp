#include "restoretarget.h"

#include "deviceio.h"
#include "handlebudget.h"
#include "writeback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Handles of checked folders kept at most at once, and never more than a
// quarter of the job's handles: half of them may be files waiting for
// their write-back.
constexpr qsizetype kMaxFolders = 256;

RestoreTarget::LinkStep &LinkStepInForce()
{
    static RestoreTarget::LinkStep step;
    return step;
}

RestoreTarget::SyncStep &SyncStepInForce()
{
    static RestoreTarget::SyncStep step;
    return step;
}

// Names an unnamed file through its handle under /proc, which works
// without privileges but only where /proc is mounted.
int LinkThroughProc(int fd, int dirFd, const char *name)
{
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, handle.constData(), dirFd, name, AT_SYMLINK_FOLLOW);
#else
    Q_UNUSED(fd);
    Q_UNUSED(dirFd);
    Q_UNUSED(name);
    errno = ENOSYS;
    return -1;
#endif
}

bool Inside(const QString &canonical, const QString &root)
{
    if (canonical == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return canonical.startsWith(prefix);
}

} // namespace

using DeviceIo::ErrnoText;
using DeviceIo::WriteAllTo;

RestoreTarget::RestoreTarget(const QString &root, PathRules rules, WriteBack::StopTest stopped)
    : m_root(root), m_rules(rules),
      m_maxFolders(std::clamp<qsizetype>(HandleBudget::ForJob() / 4, 2, kMaxFolders)),
      m_writeBack(HandleBudget::ForJob() / 2, std::move(stopped))
{
}

void RestoreTarget::SetLinkStep(LinkStep step)
{
    LinkStepInForce() = std::move(step);
}

void RestoreTarget::SetSyncStep(SyncStep step)
{
    SyncStepInForce() = std::move(step);
}

RestoreTarget::~RestoreTarget()
{
    Cancel();
    CloseFolders();
}

bool RestoreTarget::SetError(Error error, const QString &text, int systemError)
{
    m_error = error;
    m_errorString = text;
    m_systemError = systemError;
    return false;
}

bool RestoreTarget::SetSystemError(Error error, int systemError)
{
    return SetError(error, ErrnoText(systemError), systemError);
}

QString RestoreTarget::StoredRelative(const QString &stored, const QString &base)
{
    if (!base.isEmpty() && stored.startsWith(base, Qt::CaseSensitive))
        return stored.mid(base.size());
    QString rel = stored;
    if (rel.size() >= 2 && rel.at(1) == QLatin1Char(':') && rel.at(0).isLetter())
        rel.remove(0, 2);
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return rel;
}

bool RestoreTarget::RelativeIsSafe(const QString &rel, PathRules rules)
{
    if (rel.isEmpty())
        return false;
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (rules == PathRules::Windows &&
            (part.contains(QLatin1Char('\\')) ||
             (part.size() >= 2 && part.at(1) == QLatin1Char(':') && part.at(0).isLetter())))
            return false;
    }
    return true;
}

QString RestoreTarget::RestorePath(const QString &storedPath, const QString &storedBaseDir,
                                   const QString &curDir, bool *ok, PathRules rules)
{
    const QString rel = StoredRelative(storedPath, storedBaseDir);
    if (ok)
        *ok = RelativeIsSafe(rel, rules);
    return JoinRestorePath(curDir, rel);
}

QString RestoreTarget::JoinRestorePath(const QString &curDir, const QString &relative)
{
    // The separator goes in even when curDir ends with one; only the stored
    // part is judged, so that doubled separator is harmless.
    return curDir + QLatin1Char('/') + relative;
}

bool RestoreTarget::Begin(const QString &relative)
{
    Cancel();
    m_error = Error::NoError;
    m_errorString.clear();
    m_systemError = 0;
    if (!OpenRoot())
        return false;
    if (!RelativeIsSafe(relative, m_rules))
        return SetError(Error::Unsafe, QStringLiteral("path leaves the restore folder"));
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative.left(slash);
    const QString name = relative.mid(slash + 1);
    const Folder *dir = FolderFor(folder);
    if (!dir)
        return false;
    return OpenFile(*dir, name);
}

bool RestoreTarget::OpenRoot()
{
    if (!m_canonical.isEmpty())
        return true;
    // Qt keeps no errno of its own: the one its last failed call left is
    // the reason, and 0 gives none.
    errno = 0;
    if (!QFileInfo::exists(m_root) && !QDir().mkpath(m_root))
        return SetError(Error::RootMissing, QStringLiteral("cannot make the restore folder"),
                        errno);
    const QString canonical = QFileInfo(m_root).canonicalFilePath();
    if (canonical.isEmpty())
        return SetError(Error::RootMissing, QStringLiteral("cannot resolve the restore folder"),
                        errno);
#ifdef Q_OS_LINUX
    const int fd =
        ::open(QFile::encodeName(canonical).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SetSystemError(Error::RootMissing, errno);
    m_folders.insert(QString(), Folder{fd, canonical});
#else
    m_folders.insert(QString(), Folder{-1, canonical});
#endif
    m_canonical = canonical;
    return true;
}

// A folder checked once in this job is known to lie inside the restore
// folder; its handle serves every later entry in it, and everything below it
// is reached relative to that handle, so no path is resolved again.
const RestoreTarget::Folder *RestoreTarget::FolderFor(const QString &folder)
{
    const auto found = m_folders.constFind(folder);
    if (found != m_folders.constEnd())
        return &found.value();
    if (folder.isEmpty()) {
        SetError(Error::RootMissing, QStringLiteral("no restore folder"));
        return nullptr;
    }
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString parentKey = slash < 0 ? QString() : folder.left(slash);
    const Folder *parent = FolderFor(parentKey);
    if (!parent)
        return nullptr;
    Folder child;
    if (!OpenChildFolder(*parent, folder.mid(slash + 1), &child))
        return nullptr;
    if (m_folders.size() >= m_maxFolders) {
        // Keep the handles few: the root stays, the rest are found again.
        const Folder root = m_folders.value(QString());
        m_folders.remove(QString());
        CloseFolders();
        m_folders.insert(QString(), root);
    }
    return &m_folders.insert(folder, child).value();
}

#ifdef Q_OS_LINUX

bool RestoreTarget::OpenChildFolder(const Folder &parent, const QString &name, Folder *child)
{
    const QByteArray encoded = QFile::encodeName(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Never through a link: a link is judged by where it leads.
        const int fd =
            ::openat(parent.fd, encoded.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            *child = Folder{fd, parent.canonical + QLatin1Char('/') + name};
            return true;
        }
        const int err = fd >= 0 ? ENOTDIR : errno;
        if (fd >= 0)
            ::close(fd);
        if (::fstatat(parent.fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return SetSystemError(Error::CannotCreate, errno);
            if (::mkdirat(parent.fd, encoded.constData(), 0777) != 0 && errno != EEXIST)
                return SetSystemError(Error::CannotCreate, errno);
            continue; // made; open it
        }
        if (S_ISLNK(st.st_mode))
            return OpenLinkedFolder(parent.canonical + QLatin1Char('/') + name, child);
        return SetSystemError(Error::CannotCreate, err);
    }
    return SetError(Error::CannotCreate, QStringLiteral("folder changed while it was made"));
}

bool RestoreTarget::OpenLinkedFolder(const QString &link, Folder *child)
{
    const QFileInfo info(link);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !Inside(canonical, m_canonical))
        return SetError(Error::Unsafe, QStringLiteral("link leads out of the restore folder"));
    if (!info.isDir())
        return SetError(Error::CannotCreate, QStringLiteral("not a folder"), ENOTDIR);
    const int fd = ::open(QFile::encodeName(canonical).constData(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return SetSystemError(Error::CannotCreate, errno);
    *child = Folder{fd, canonical};
    return true;
}

bool RestoreTarget::OpenFile(const Folder &dir, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    const QString path = dir.canonical + QLatin1Char('/') + name;
    struct stat st;
    if (::fstatat(dir.fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A name this file system cannot hold is known here, before any
        // byte is written.
        if (errno != ENOENT)
            return SetSystemError(Error::CannotCreate, errno);
            // A file of that name is replaced only by a complete copy, and a new
            // one appears only when complete, even if the program dies meanwhile.
            // QSaveFile gives both but syncs every file to disk when it commits;
            // one sync per restored file made restoring many small files dozens
            // of times slower. A new file is therefore written as an unnamed file
            // in its folder and given its name when complete; only a replacement,
            // or a file system without unnamed files, goes through QSaveFile.
#ifdef O_TMPFILE
        m_freshFd = ::openat(dir.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
        if (m_freshFd >= 0) {
            m_freshDirFd = dir.fd;
            m_freshName = encoded;
            m_target = path;
            m_open = true;
            return true;
        }
    } else if (S_ISLNK(st.st_mode)) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || !Inside(canonical, m_canonical))
            return SetError(Error::Unsafe, QStringLiteral("link leads out of the restore folder"));
    } else if (S_ISDIR(st.st_mode)) {
        // What opening it for writing would say.
        return SetError(Error::CannotCreate, QStringLiteral("a folder has that name"), EISDIR);
    }
    return OpenReplacement(path);
}

void RestoreTarget::CloseFolders()
{
    for (const Folder &f : std::as_const(m_folders)) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    m_folders.clear();
}

#else // no handles of folders: each entry's folders are checked by path

bool RestoreTarget::OpenChildFolder(const Folder &parent, const QString &name, Folder *child)
{
    const QString path = parent.canonical + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (info.isSymLink())
            return SetError(Error::Unsafe, QStringLiteral("dangling link"));
        if (!QDir(parent.canonical).mkdir(name))
            return SetError(Error::CannotCreate, QStringLiteral("cannot create the folder"));
    } else if (!info.isDir()) {
        return SetError(Error::CannotCreate, QStringLiteral("not a folder"));
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !Inside(canonical, m_canonical))
        return SetError(Error::Unsafe, QStringLiteral("link leads out of the restore folder"));
    *child = Folder{-1, canonical};
    return true;
}

bool RestoreTarget::OpenFile(const Folder &dir, const QString &name)
{
    const QString path = dir.canonical + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !Inside(canonical, m_canonical))
            return SetError(Error::Unsafe, QStringLiteral("link leads out of the restore folder"));
    }
    return OpenReplacement(path);
}

void RestoreTarget::CloseFolders()
{
    m_folders.clear();
}

#endif

bool RestoreTarget::OpenReplacement(const QString &path)
{
    m_target = path;
    m_replacement = std::make_unique<QSaveFile>(path);
    errno = 0;
    if (!m_replacement->open(QIODevice::WriteOnly)) {
        const int err = errno; // what made its open fail, where a call did
        const QString text = m_replacement->errorString();
        m_replacement.reset();
        return SetError(Error::CannotCreate, text, err);
    }
    m_open = true;
    return true;
}

bool RestoreTarget::Write(const char *data, qint64 len)
{
    if (!m_open)
        return SetError(Error::WriteFailed, QStringLiteral("no file open"));
    if (m_gatheredLen > 0 && m_gathered + m_gatheredLen == data) {
        m_gatheredLen += len;
        return true;
    }
    if (!Flush())
        return false;
    m_gathered = data;
    m_gatheredLen = len;
    return true;
}

bool RestoreTarget::Flush()
{
    const qint64 len = m_gatheredLen;
    m_gatheredLen = 0;
    return len == 0 || WriteOut(m_gathered, len);
}

bool RestoreTarget::WriteOut(const char *data, qint64 len)
{
    // Straight to the handle, so that a failure gives the system's own
    // reason (a full disk says so); nothing is ever buffered in the save
    // file itself.
    const int fd = m_freshFd >= 0 ? m_freshFd : m_replacement ? m_replacement->handle() : -1;
    if (fd >= 0) {
        if (!WriteAllTo(fd, data, len))
            return SetSystemError(Error::WriteFailed, errno);
        if (fd == m_freshFd)
            m_freshWriteBack.Written(fd, len);
        return true;
    }
    if (!m_replacement)
        return SetError(Error::WriteFailed, QStringLiteral("no file open"));
    if (!DeviceIo::WriteAll(m_replacement.get(), data, len))
        return SetError(Error::WriteFailed, m_replacement->errorString());
    return true;
}

bool RestoreTarget::Commit()
{
    if (!m_open)
        return SetError(Error::WriteFailed, QStringLiteral("no file open"));
    if (!Flush()) {
        Cancel();
        return false;
    }
    if (m_replacement) {
        errno = 0;
        const bool done = m_replacement->commit();
        const int err = errno;
        const QString text = m_replacement->errorString();
        m_replacement.reset();
        m_open = false;
        m_committed = m_committed || done;
        return done || SetError(Error::WriteFailed, text, err);
    }
    const bool done = CommitFresh();
    if (done && m_freshFd >= 0) {
        // Its write-back starts, and its handle is closed, off this thread.
        m_writeBack.HandOver(m_freshFd, m_freshWriteBack.unstarted());
        m_freshFd = -1;
    }
    Close();
    m_committed = m_committed || done;
    return done;
}

bool RestoreTarget::CommitFresh()
{
    const LinkStep &step = LinkStepInForce();
    const int linked = step ? step(m_freshFd, m_freshDirFd, m_freshName.constData())
                            : LinkThroughProc(m_freshFd, m_freshDirFd, m_freshName.constData());
    if (linked == 0)
        return true;
    // Whatever kept the unnamed file from getting its name (no /proc, a
    // name that appeared meanwhile), the complete copy goes the way of a
    // replacement instead.
    return CopyFreshToSaveFile();
}

bool RestoreTarget::CopyFreshToSaveFile()
{
#ifdef Q_OS_UNIX
    QSaveFile copy(m_target);
    errno = 0;
    if (!copy.open(QIODevice::WriteOnly))
        return SetError(Error::WriteFailed, copy.errorString(), errno);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_freshFd, buffer.data(), size_t(buffer.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SetSystemError(Error::WriteFailed, errno);
        if (n == 0)
            break;
        // Through its handle, as every restored file: a failure keeps its
        // errno.
        if (!WriteAllTo(copy.handle(), buffer.constData(), n))
            return SetSystemError(Error::WriteFailed, errno);
        at += n;
    }
    errno = 0;
    if (!copy.commit())
        return SetError(Error::WriteFailed, copy.errorString(), errno);
    return true;
#else
    return SetError(Error::WriteFailed, QStringLiteral("no unnamed files here"));
#endif
}

bool RestoreTarget::Sync()
{
    m_writeBack.Finish();
    if (!m_committed || m_canonical.isEmpty())
        return true;
    m_committed = false;
#ifdef Q_OS_LINUX
    const int fd =
        ::open(QFile::encodeName(m_canonical).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SetSystemError(Error::WriteFailed, errno);
    const SyncStep &step = SyncStepInForce();
    const bool synced = (step ? step(fd) : ::syncfs(fd)) == 0;
    const int err = errno;
    ::close(fd);
    return synced || SetSystemError(Error::WriteFailed, err);
#else
    return true;
#endif
}

void RestoreTarget::Cancel()
{
    if (m_replacement)
        m_replacement->cancelWriting();
    m_replacement.reset();
    Close();
}

void RestoreTarget::Close()
{
#ifdef Q_OS_UNIX
    if (m_freshFd >= 0)
        ::close(m_freshFd); // an unnamed file goes with its last handle
#endif
    m_freshFd = -1;
    m_freshWriteBack.Reset();
    m_freshDirFd = -1;
    m_gatheredLen = 0;
    m_open = false;
}
