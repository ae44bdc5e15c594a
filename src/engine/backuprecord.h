#ifndef BACKUPRECORD_H
#define BACKUPRECORD_H

#include <QString>

// One catalogued file. The texts are stored and compared as they are; an
// entry is identified by rname together with rpath.
struct BackupRecord
{
    QString rname;   // file name
    QString mtime;   // modification time, as text
    QString rpath;   // file path
    QString bakname; // name of the file's backup
    QString baktime; // time of the backup, as text
};

#endif // BACKUPRECORD_H
