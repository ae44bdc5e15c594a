#pragma once

// The no-op owner of a container job that runs without the window, and the
// call that times one job. Shared by the job and road benchmarks; each
// includes "moc_benchowner.cpp" once, so this header needs no build rule.

#include "benchsupport.h"

#include "encryptreports.h"
#include "encryptthread.h"
#include "jobowner.h"

#include <QEventLoop>
#include <QObject>

namespace bench {

inline constexpr char kPassword[] = "secret";

// Its per-file slots do nothing, so what is timed is the job and the
// delivery of its queued signals.
class BenchOwner : public QObject, public JobOwner
{
    Q_OBJECT
public:
    QString GetCurDir() const override { return curDir; }
    QString GetBackupDir() const override { return backupDir; }
    QString GetEnFileName() const override { return enFileName; }
    int GetCryptMode() const override { return mode; }
    QString GetLoginUser() const override { return QStringLiteral("bench"); }
    QString GetLoginPasswd() const override { return QString::fromLatin1(kPassword); }
    QStringList &FileList() override { return fileList; }
    quint64 &TotalSize() override { return totalSize; }
    QObject *OwnerObject() override { return this; }
    void ConnectJobReports(EncryptThread *j, bool d) override { ConnectPerFileSlots(j, this, d); }

    QString curDir;
    QString backupDir;
    QString enFileName;
    int mode = 0;
    QStringList fileList;
    quint64 totalSize = 0;

public slots:
    void InsertPro(int, int) {}
    void HandlePro(int, int) {}
    void AddRowDec(const QString &, const QString &, int) {}
    void Slot_UpdateThumbnail(const QString &) {}
};

// Runs the job to its end, every queued signal delivered; seconds, or a
// negative value when it did not finish well.
inline double RunJob(EncryptThread *job)
{
    QEventLoop loop;
    // Through the job's relay, as every owner takes its reports.
    QObject::connect(job->reports(), &EncryptReports::Signal_QuitDialog, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    const double t0 = Now();
    job->start(QThread::InheritPriority);
    loop.exec();
    job->wait();
    const double seconds = Now() - t0;
    return job->outcome() == EncryptThread::Outcome::Done ? seconds : -1.0;
}

} // namespace bench
