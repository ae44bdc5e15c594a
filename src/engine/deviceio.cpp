#include "deviceio.h"

#include <QIODevice>

#include <cstring>

bool DeviceIo::WriteAll(QIODevice *device, const char *data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const qint64 n = device->write(data + done, len - done);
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
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

QString DeviceIo::ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
