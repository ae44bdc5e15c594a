/*
 * Answers the questions that differ by operating system: the default backup folder, where
 * directory dialogs start, whether a path lies on an optical drive, and what SIGXFSZ does.
 * IsOnCdRom first checks for a query that tests can install, held in one function-local static.
 * When none is installed it asks the system: on Windows by the type of the path's drive, elsewhere
 * through QStorageInfo and the rule in IsCdRomMedium.
 */
#include "platforminfo.h"

#include <QDir>
#include <QStorageInfo>

#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Platform {

namespace {

CdRomQuery &InstalledCdRomQuery()
{
    // Built on first use and shared by IsOnCdRom and SetCdRomQuery, so a query installed by a test
    // stays in force until an empty one replaces it.
    static CdRomQuery query;
    return query;
}

bool SystemIsOnCdRom(const QString &path)
{
#ifdef Q_OS_WIN
    // The drive prefix ("D:") of the Qt form of the path; a UNC path gives "//",
    // which is no CD-ROM drive.
    const QString root = QDir::toNativeSeparators(path.left(2)) + QLatin1Char('\\');
    return GetDriveTypeW(reinterpret_cast<LPCWSTR>(root.utf16())) == DRIVE_CDROM;
#else
    const QStorageInfo storage(path);
    // A path that QStorageInfo cannot resolve counts as not being on an optical medium.
    if (!storage.isValid())
        return false;
    return IsCdRomMedium(storage.fileSystemType(), storage.device());
#endif
}

} // namespace

QString DefaultBackupDir()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:/EncriptDir");
#else
    return QDir::homePath() + QStringLiteral("/EncriptDir");
#endif
}

QString DialogStartDir()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    return QDir::homePath();
#endif
}

bool IsCdRomMedium(const QByteArray &fileSystemType, const QByteArray &device)
{
    // Lowercased first, so "ISO9660" or "UDF" match as well.
    const QByteArray type = fileSystemType.toLower();
    if (type == "iso9660" || type == "udf")
        return true;
    return device.startsWith("/dev/sr");
}

bool IsOnCdRom(const QString &path)
{
    const CdRomQuery &query = InstalledCdRomQuery();
    // An empty std::function tests false, which is how SetCdRomQuery with an empty function brings
    // back the system check.
    return query ? query(path) : SystemIsOnCdRom(path);
}

void SetCdRomQuery(CdRomQuery query)
{
    InstalledCdRomQuery() = std::move(query);
}

void IgnoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace Platform
