#include "restoretarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define AT_FDCWD_VALUE AT_FDCWD
#else
#define AT_FDCWD_VALUE (-100)
#endif

namespace {

RestoreTarget::LinkStep &LinkStepInForce()
{
    static RestoreTarget::LinkStep step;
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

bool WriteAll(QIODevice *device, const char *buf, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const qint64 n = device->write(buf + done, len - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

RestoreTarget::RestoreTarget(const QString &root, PathRules rules) : m_root(root), m_rules(rules) {}

void RestoreTarget::SetLinkStep(LinkStep step)
{
    LinkStepInForce() = std::move(step);
}

RestoreTarget::~RestoreTarget()
{
    Cancel();
}

bool RestoreTarget::SetError(Error error, const QString &text)
{
    m_error = error;
    m_errorString = text;
    return false;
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
    // The separator goes in even when curDir ends with one; only the stored
    // part is judged, so that doubled separator is harmless.
    return curDir + QLatin1Char('/') + rel;
}

QString RestoreTarget::SafeTarget(const QString &relative, bool *createFailed)
{
    *createFailed = false;
    const QString &root = m_canonical;
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString dir = root;
    // Folder by folder, so no folder is ever made through a link that
    // leads elsewhere.
    for (int k = 0; k + 1 < parts.size(); ++k) {
        const QString child = dir + QLatin1Char('/') + parts.at(k);
        const QFileInfo info(child);
        if (!info.exists()) {
            if (info.isSymLink())
                return QString(); // a dangling link
            if (!QDir(dir).mkdir(parts.at(k))) {
                *createFailed = true;
                return QString();
            }
        } else if (!info.isDir()) {
            *createFailed = true;
            return QString();
        }
        const QString canonical = QFileInfo(child).canonicalFilePath();
        if (canonical.isEmpty() || !Inside(canonical, root))
            return QString();
        dir = canonical;
    }
    const QString target = dir + QLatin1Char('/') + parts.last();
    const QFileInfo info(target);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !Inside(canonical, root))
            return QString();
    }
    return target;
}

bool RestoreTarget::Begin(const QString &relative)
{
    Cancel();
    m_error = Error::NoError;
    m_errorString.clear();
    if (!QFileInfo::exists(m_root))
        QDir().mkpath(m_root);
    const QString canonical = QFileInfo(m_root).canonicalFilePath();
    if (canonical.isEmpty())
        return SetError(Error::RootMissing, QStringLiteral("cannot make the restore folder"));
    m_canonical = canonical;
    bool createFailed = false;
    const QString target =
        RelativeIsSafe(relative, m_rules) ? SafeTarget(relative, &createFailed) : QString();
    if (target.isEmpty()) {
        if (createFailed)
            return SetError(Error::CannotCreate, QStringLiteral("cannot create the folder"));
        return SetError(Error::Unsafe, QStringLiteral("path leaves the restore folder"));
    }
    m_target = target;
#ifdef Q_OS_LINUX
    // A name this file system cannot hold is known before any byte is
    // written, not only when the complete file is to be named.
    struct stat st;
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0 && errno != ENOENT)
        return SetError(Error::CannotCreate, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    // A file of that name is replaced only by a complete copy, and a new
    // one appears only when complete, even if the program dies meanwhile.
    // QSaveFile gives both but syncs every file to disk when it commits;
    // one sync per restored file made restoring many small files dozens of
    // times slower. A new file is therefore written as an unnamed file in
    // its folder and given its name when complete; only a replacement, or
    // a file system without unnamed files, goes through QSaveFile.
    const QFileInfo targetInfo(target);
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    if (!targetInfo.exists() && !targetInfo.isSymLink()) {
        m_freshFd = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(),
                           O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_freshFd >= 0 &&
            !m_fresh.open(m_freshFd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            ::close(m_freshFd);
            m_freshFd = -1;
        }
    }
#endif
    if (m_freshFd >= 0) {
        m_out = &m_fresh;
        return true;
    }
    m_replacement = std::make_unique<QSaveFile>(target);
    if (!m_replacement->open(QIODevice::WriteOnly)) {
        const QString text = m_replacement->errorString();
        m_replacement.reset();
        return SetError(Error::CannotCreate, text);
    }
    m_out = m_replacement.get();
    return true;
}

bool RestoreTarget::Write(const char *data, qint64 len)
{
    if (!m_out)
        return SetError(Error::WriteFailed, QStringLiteral("no file open"));
    if (!WriteAll(m_out, data, len))
        return SetError(Error::WriteFailed, m_out->errorString());
    return true;
}

bool RestoreTarget::Commit()
{
    if (!m_out)
        return SetError(Error::WriteFailed, QStringLiteral("no file open"));
    if (m_replacement) {
        const bool done = m_replacement->commit();
        const QString text = m_replacement->errorString();
        m_replacement.reset();
        m_out = nullptr;
        m_committed = m_committed || done;
        return done || SetError(Error::WriteFailed, text);
    }
    const bool done = CommitFresh();
    Close();
    m_committed = m_committed || done;
    return done;
}

bool RestoreTarget::CommitFresh()
{
    if (!m_fresh.flush())
        return SetError(Error::WriteFailed, m_fresh.errorString());
    const QByteArray name = QFile::encodeName(m_target);
    const LinkStep &step = LinkStepInForce();
    const int linked = step ? step(m_freshFd, AT_FDCWD_VALUE, name.constData())
                            : LinkThroughProc(m_freshFd, AT_FDCWD_VALUE, name.constData());
    if (linked == 0)
        return true;
    // Whatever kept the unnamed file from getting its name (no /proc, a
    // name that appeared meanwhile), the complete copy goes the way of a
    // replacement instead.
    return CopyFreshToSaveFile();
}

bool RestoreTarget::CopyFreshToSaveFile()
{
    QSaveFile copy(m_target);
    if (!copy.open(QIODevice::WriteOnly))
        return SetError(Error::WriteFailed, copy.errorString());
    if (!m_fresh.seek(0))
        return SetError(Error::WriteFailed, m_fresh.errorString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = m_fresh.read(buffer.data(), buffer.size());
        if (n < 0)
            return SetError(Error::WriteFailed, m_fresh.errorString());
        if (n == 0)
            break;
        if (!WriteAll(&copy, buffer.constData(), n))
            return SetError(Error::WriteFailed, copy.errorString());
    }
    if (!copy.commit())
        return SetError(Error::WriteFailed, copy.errorString());
    return true;
}

bool RestoreTarget::Sync()
{
    if (!m_committed || m_canonical.isEmpty())
        return true;
    m_committed = false;
#ifdef Q_OS_LINUX
    const int fd =
        ::open(QFile::encodeName(m_canonical).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SetError(Error::WriteFailed, QString::fromLocal8Bit(std::strerror(errno)));
    const bool synced = ::syncfs(fd) == 0;
    const int err = errno;
    ::close(fd);
    return synced || SetError(Error::WriteFailed, QString::fromLocal8Bit(std::strerror(err)));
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
    if (m_fresh.isOpen())
        m_fresh.close(); // an unnamed file goes with its last handle
    m_freshFd = -1;
    m_out = nullptr;
}
