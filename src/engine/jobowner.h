#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// What the engine's jobs need of the widget that starts them. The jobs read
// the accessors when they are built and when they run; the owner keeps the
// values unchanged while a job runs.
class JobOwner
{
public:
    virtual ~JobOwner() = default;

    virtual QString GetCurDir() const = 0;
    virtual QString GetBackupDir() const = 0;
    virtual QString GetEnFileName() const = 0;
    virtual int GetCryptMode() const = 0; // 0 encrypt, 1 decrypt
    virtual QString GetLoginUser() const = 0;
    virtual QString GetLoginPasswd() const = 0;

    // The selection analysis is the only writer of these two while it runs.
    virtual QStringList &FileList() = 0; // m_fileList
    virtual quint64 &TotalSize() = 0;    // m_totalSize

    // The QObject that parents the jobs and receives their per-file signals
    // in the GUI thread, with the slots InsertPro(int,int), HandlePro(int,int),
    // AddRowDec(QString,QString,int) and Slot_UpdateThumbnail(QString).
    virtual QObject *OwnerObject() = 0;
};
