#pragma once

#include "encheader.h"
#include "encryptreports.h"
#include "stopablethread.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class ContainerReadAhead;
class ContainerWriter;
class JobOwner;
class QIODevice;
class RestoreTarget;
class SourceReadAhead;

// One container job on a worker thread: packs the owner's file list into a
// new ".ENC" container, or restores every file of a container under the
// owner's current local directory. It reports only through signals.
class EncryptThread : public StopableThread
{
    Q_OBJECT
public:
    enum class Outcome { Done, Stopped, Failed };

    // Encryption: packs fileList into <backup dir>/<container name>.ENC.
    explicit EncryptThread(const QStringList &fileList, JobOwner *owner);
    // Decryption: restores the container encFile.
    explicit EncryptThread(const QString &encFile, JobOwner *owner);
    ~EncryptThread() override;

    // How the job ended; read once the thread has finished (or its
    // Signal_QuitDialog() has arrived). A failure outweighs a stop.
    Outcome outcome() const;
    // A short text for the user naming what failed; empty unless failed.
    QString failureReason() const;

    // Writes the container at path, all or nothing: an earlier file of that
    // name stays as it was unless every file was written whole.
    bool WriteContainer(const QString &path);
    // Writes the whole container onto an open device; path is the
    // container's own path as stored in its header.
    bool WriteContainerTo(QIODevice *device, const QString &path);

    // Restores the container at path. Returns its header in plain form, or
    // null when the file cannot be read or is no container.
    std::unique_ptr<EncHeader> ReadContainer(const QString &path);
    // The same on an open device; path only names the container in reports.
    std::unique_ptr<EncHeader> ReadContainerFrom(QIODevice *device, const QString &path);

    // The job's signals as they reach the GUI thread, all in one stream: the
    // receivers of its reports connect here (see EncryptReports).
    EncryptReports *reports() const { return m_reports; }

    static std::unique_ptr<EncFileEntry> NewEncFileEntry();
    // Restores each container, then reads its entries once more.
    void ScanContainers(const QStringList &paths);

signals:
    void Signal_QuitDialog();
    void Signal_SetLabelText(const QString &szText);
    void Signal_SuccessEncriptAdding(int);
    void Signal_CalculatedEncriptSize(quint64);
    void Signal_UpdateEnFileVie();
    void Signal_InsertPro(int, int);
    void Signal_HandlePro(int, int);
    void Siganl_AddDecFile(const QString &, const QString &, int);
    void Siganl_UpdateThumbnail(const QString &curfile);

protected:
    void run() override;

private:
    explicit EncryptThread(JobOwner *owner);
    void ConnectOwner(bool decryption);
    void Fail(const QString &reason);
    bool WriteFile(ContainerWriter *writer, SourceReadAhead *ahead, int index, const QString &src,
                   const QString &baseDir);
    bool FailWriting(const ContainerWriter &writer);
    bool CheckSources(const QStringList &sources);
    enum class EntryResult { Restored, Skipped, Stopped, Failed };
    EntryResult RestoreEntry(ContainerReadAhead *ahead, RestoreTarget *target, int index,
                             const EncFileEntry &entry, const QString &relative,
                             const QString &restorePath);
    void SyncRestored(RestoreTarget *target);
    // error: the errno that kept it from being created, 0 for none.
    void NotRestored(const QString &restorePath, int error);

    QStringList m_srcFiles;
    QString m_encFile;
    QString m_curDir;
    QString m_backupDir;
    JobOwner *m_owner = nullptr;
    EncryptReports *m_reports = nullptr;

    bool m_failed = false;
    QString m_failureReason;
    // Whether the job acted on a stop, decided by the worker where it gives
    // up its work; a stop confirmed after that point changes nothing on disk
    // and so not the outcome either.
    std::atomic<bool> m_stopped{false};
    // Entries passed over because they were unsafe or could not be created.
    int m_notRestored = 0;
    QString m_firstNotRestored;
    int m_firstNotRestoredError = 0;
};
