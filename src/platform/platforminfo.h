#pragma once

#include <QString>

#include <functional>

// What differs between Windows and Linux, behind one small interface.
namespace Platform {

// The default backup directory before log-in: "c:/EncriptDir" on Windows,
// ~/EncriptDir elsewhere.
QString DefaultBackupDir();
// Where the directory dialogs start: "C:/" on Windows, the home folder elsewhere.
QString DialogStartDir();

// Whether the folder lies on an optical medium (the program refuses to run
// from one). On Linux the file system of the folder decides: iso9660 or udf,
// or a device /dev/sr*.
bool IsOnCdRom(const QString &path);
// The rule of IsOnCdRom, on a file system type and device as QStorageInfo
// reports them.
bool IsCdRomMedium(const QByteArray &fileSystemType, const QByteArray &device);

// Makes a write past the process's file-size limit (ulimit -f) fail with
// EFBIG instead of ending the process: on Unix the signal it raises,
// SIGXFSZ, ends a process by default. To be called before any thread starts.
void IgnoreFileSizeSignal();

// Replaces the query behind IsOnCdRom, so tests can fake a drive; an empty
// function restores the real one.
using CdRomQuery = std::function<bool(const QString &path)>;
void SetCdRomQuery(CdRomQuery query);

} // namespace Platform
