#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Whole reads and writes on a device, which may take several calls.
namespace DeviceIo {
// False as soon as the device refuses bytes.
bool WriteAll(QIODevice *device, const char *data, qint64 len);
// Reads until len bytes have arrived or the device has no more; returns how
// many arrived.
qint64 ReadFully(QIODevice *device, char *data, qint64 len);
// Writes len bytes to the handle fd whole; false with errno set.
bool WriteAllTo(int fd, const char *data, qint64 len);
// Makes what was written to the handle fd durable: 0, or the errno of the
// failed sync.
int SyncHandle(int fd);
// The system's text for an errno value.
QString ErrnoText(int error);
// What a user reads for a failed system call: the common reasons in the
// program's own words, any other in the system's text.
QString ReasonText(int error);
// A failure text with the reason of the system call that failed after it,
// as "<text>（<reason>）"; the text alone when error is 0.
QString WithReason(const QString &text, int error);
} // namespace DeviceIo
