/*
 * Loops Qt device and POSIX handle reads and writes until every byte is moved, and turns errno
 * values into Chinese failure reasons for the user. WithReason builds on ReasonText, which falls
 * back to ErrnoText for codes it does not name.
 */
#include "deviceio.h"

#include <QIODevice>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool DeviceIo::WriteAll(QIODevice *device, const char *data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const qint64 n = device->write(data + done, len - done);
        // A return of 0 counts as refusal too, so a device that accepts nothing cannot keep the
        // loop spinning.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

qint64 DeviceIo::ReadFully(QIODevice *device, char *data, qint64 len)
{
    qint64 got = 0;
    while (got < len) {
        const qint64 n = device->read(data + got, len - got);
        // Both 0 (no more data) and -1 (error) stop the loop, so a caller tells a short read from
        // the count alone.
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

bool DeviceIo::WriteAllTo(int fd, const char *data, qint64 len)
{
#ifdef Q_OS_UNIX
    while (len > 0) {
        const ssize_t n = ::write(fd, data, size_t(len));
        // A write cut off by a signal moved nothing and is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so EIO is stored to keep the rule that false comes
            // with errno set.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        len -= n;
    }
    return true;
#else
    Q_UNUSED(fd);
    Q_UNUSED(data);
    Q_UNUSED(len);
    errno = ENOSYS;
    return false;
#endif
}

int DeviceIo::SyncHandle(int fd)
{
#ifdef Q_OS_UNIX
    return ::fsync(fd) == 0 ? 0 : errno;
#else
    // Without a sync call nothing can fail, so success is reported.
    Q_UNUSED(fd);
    return 0;
#endif
}

QString DeviceIo::ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString DeviceIo::ReasonText(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("磁盘为只读");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    case EFBIG:
        return QStringLiteral("文件过大");
    case EIO:
        return QStringLiteral("读写错误");
    case ENAMETOOLONG:
        return QStringLiteral("名称过长");
    default:
        return ErrnoText(error);
    }
}

QString DeviceIo::WithReason(const QString &text, int error)
{
    if (error == 0)
        return text;
    return text + QStringLiteral("（") + ReasonText(error) + QStringLiteral("）");
}
