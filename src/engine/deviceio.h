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
// The system's text for an errno value.
QString ErrnoText(int error);
} // namespace DeviceIo
