#pragma once

#include "jobowner.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>

// A job owner for the engine's threads: plain values for the accessors, and
// slots that record, in the order they arrive, every call a job makes.
// Beyond the owner's own four slots it has recording slots for the signals
// a job sends to its progress dialog, so a test sees one ordered log.
class FakeJobOwner : public QObject, public JobOwner
{
    Q_OBJECT
public:
    struct Event
    {
        QString name;
        QVariantList args;
        QThread *thread = nullptr; // where the slot ran
    };

    explicit FakeJobOwner(QObject *parent = nullptr);

    QString GetCurDir() const override { return curDir; }
    QString GetBackupDir() const override { return backupDir; }
    QString GetEnFileName() const override { return enFileName; }
    int GetCryptMode() const override { return cryptMode; }
    QString GetLoginUser() const override { return loginUser; }
    QString GetLoginPasswd() const override { return loginPasswd; }
    QStringList &FileList() override { return fileList; }
    quint64 &TotalSize() override { return totalSize; }
    QObject *OwnerObject() override { return this; }
    void ConnectJobReports(EncryptThread *job, bool decryption) override;

    // The recorded calls of one slot, in order.
    QList<Event> EventsNamed(const QString &name) const;
    QStringList Names() const;

    QString curDir;
    QString backupDir;
    QString enFileName;
    int cryptMode = 0;
    QString loginUser;
    QString loginPasswd;
    QStringList fileList;
    quint64 totalSize = 0;

    QList<Event> events;

public slots:
    void InsertPro(int row, int filelen);
    void HandlePro(int row, int nSize);
    void AddRowDec(const QString &szCreateTime, const QString &curDecfile, int nSize);
    void Slot_UpdateThumbnail(const QString &curfile);

    // For the dialog's side of a job.
    void RecordLabel(const QString &text);
    void RecordSize(quint64 bytes);
    void RecordValue(int value);
    void RecordQuit();

private:
    void Record(const QString &name, const QVariantList &args);
};
