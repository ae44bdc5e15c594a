/*
 * Creates the backup and restore folders up front and builds container paths inside backup.
 */
#include "jobfolders.h"

#include <QDir>

JobFolders::JobFolders()
{
    QDir().mkpath(backup());
    QDir().mkpath(restore());
}

QString JobFolders::container(const QString &name) const
{
    return backup() + QLatin1Char('/') + name + QStringLiteral(".ENC");
}
