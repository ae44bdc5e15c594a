#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <type_traits>

class EncryptThread;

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

    // The QObject that parents the jobs; it lives in the GUI thread.
    virtual QObject *OwnerObject() = 0;

    // Called by each container job's constructor, in the GUI thread: the
    // owner connects the job's per-file reports to its slots, as a rule
    // through ConnectPerFileSlots, and keeps the handles it needs to cut
    // them again. An owner that wants no reports connects nothing.
    virtual void ConnectJobReports(EncryptThread *job, bool decryption) = 0;
};

// Connects a container job's per-file reports to the receiver's slots of the
// same role, typed, in this order: Siganl_AddDecFile to AddRowDec
// (decryption only), Signal_InsertPro to InsertPro, Signal_HandlePro to
// HandlePro, Siganl_UpdateThumbnail to Slot_UpdateThumbnail. They come from
// the job's reports() in the receiver's thread, in the order the job emitted
// them, together with whatever else is connected there. Returns the handles
// in the same order; cutting them stops every later report.
//
// Job is EncryptThread; it is a parameter so that this header needs only
// the declaration of the job class.
template <typename Job, typename Receiver>
QList<QMetaObject::Connection> ConnectPerFileSlots(Job *job, Receiver *receiver, bool decryption)
{
    const auto *reports = job->reports();
    using Reports = std::remove_cv_t<std::remove_pointer_t<decltype(reports)>>;
    QList<QMetaObject::Connection> links;
    if (decryption)
        links << QObject::connect(reports, &Reports::Siganl_AddDecFile, receiver,
                                  &Receiver::AddRowDec);
    links << QObject::connect(reports, &Reports::Signal_InsertPro, receiver, &Receiver::InsertPro);
    links << QObject::connect(reports, &Reports::Signal_HandlePro, receiver, &Receiver::HandlePro);
    links << QObject::connect(reports, &Reports::Siganl_UpdateThumbnail, receiver,
                              &Receiver::Slot_UpdateThumbnail);
    return links;
}
