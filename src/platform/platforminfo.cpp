#include "platforminfo.h"

#include <QDir>

namespace Platform {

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

} // namespace Platform
