/*
 * Helpers that run engine jobs in the test's thread and wait for them to end. SetUpEncrypt and
 * SetUpDecrypt fill a FakeJobOwner, and Run wires the job's reports into the owner's log and
 * drives an event loop until the job quits or a guard timer fires. Pack and Unpack combine the
 * two. WriteCrafted builds a container directly through ContainerWriter, with stored paths and
 * contents chosen by the test.
 */
#include "jobfixture.h"

#include "cipherkeys.h"
#include "containerwriter.h"
#include "descipher.h"
#include "encryptreports.h"
#include "threadend.h"

#include <QFile>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace JobFixture {

void SetUpEncrypt(FakeJobOwner *owner, const QString &curDir, const QString &backupDir,
                  const QString &name)
{
    owner->curDir = curDir;
    owner->backupDir = backupDir;
    owner->enFileName = name;
    owner->cryptMode = 0;
    // A non-ASCII user name and password, so jobs are exercised on text outside plain ASCII.
    owner->loginUser = QStringLiteral("张三");
    owner->loginPasswd = QStringLiteral("口令Pass中文");
}

void SetUpDecrypt(FakeJobOwner *owner, const QString &curDir)
{
    owner->curDir = curDir;
    owner->cryptMode = 1;
}

bool Run(EncryptThread *job, FakeJobOwner *owner)
{
    // Through the job's relay, as the window's dialog takes them, so that
    // these and the owner's slots make one log in the order emitted.
    const EncryptReports *reports = job->reports();
    QObject::connect(reports, &EncryptReports::Signal_SetLabelText, owner,
                     &FakeJobOwner::RecordLabel);
    QObject::connect(reports, &EncryptReports::Signal_CalculatedEncriptSize, owner,
                     &FakeJobOwner::RecordSize);
    QObject::connect(reports, &EncryptReports::Signal_SuccessEncriptAdding, owner,
                     &FakeJobOwner::RecordValue);
    QObject::connect(reports, &EncryptReports::Signal_QuitDialog, owner, &FakeJobOwner::RecordQuit);
    QEventLoop loop;
    // Queued after the end has been recorded, so everything emitted before
    // has been delivered when the loop ends.
    QObject::connect(reports, &EncryptReports::Signal_QuitDialog, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // Guard of 120 seconds: a job that never sends Signal_QuitDialog still ends the loop, and Run
    // reports failure.
    guard.start(120000);
    ThreadEnd end(job);
    job->start(QThread::InheritPriority);
    loop.exec();
    // Waits up to 60 seconds more for the thread itself to end after the loop has stopped.
    const bool finished = end.Wait(60000);
    // Delivers events that are still queued, so the owner's log is complete when Run returns.
    QCoreApplication::processEvents();
    // True only if the job quit on its own and its thread ended in time.
    return finished && !timedOut;
}

bool WriteCrafted(const QString &container, const QString &baseDir,
                  const QList<CraftedEntry> &entries)
{
    QFile file(container);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    ContainerWriter writer(&file);
    if (!writer.WriteHeader(baseDir, container, QStringLiteral("crafter"),
                            QStringLiteral("Pw-crafted-1"), qint32(entries.size())))
        return false;
    // Data is encrypted with the current data key, the same key the engine's own writer uses.
    const QByteArray key = CipherKeys::Current().dataKey();
    for (const CraftedEntry &e : entries) {
        EncFileEntry::Blocks blocks;
        if (!writer.WriteEntry(e.storedPath, baseDir, quint32(e.content.size()), &blocks))
            return false;
        // Content is written in chunks of blocks.blockSize, and the last chunk may be shorter. For
        // example, 10000 bytes with a block size of 4096 go out as 4096, 4096 and 1808.
        for (qint64 off = 0; off < e.content.size(); off += blocks.blockSize) {
            const int chunk = int(qMin<qint64>(blocks.blockSize, e.content.size() - off));
            QByteArray block(chunk, '\0');
            if (!EncryptBuffer(e.content.constData() + off, block.data(), chunk, key.constData()) ||
                !writer.WriteData(block.constData(), chunk))
                return false;
        }
    }
    // Nothing written counts as done until Flush succeeds.
    return writer.Flush();
}

EncryptThread::Outcome Pack(const QStringList &files, const QString &curDir,
                            const QString &backupDir, QString *reason)
{
    FakeJobOwner owner;
    SetUpEncrypt(&owner, curDir, backupDir);
    auto *job = new EncryptThread(files, &owner);
    // If Run times out, the result is Failed and reason is left untouched.
    if (!Run(job, &owner))
        return EncryptThread::Outcome::Failed;
    if (reason)
        *reason = job->failureReason();
    return job->outcome();
}

EncryptThread::Outcome Unpack(const QString &container, const QString &curDir, QString *reason)
{
    FakeJobOwner owner;
    SetUpDecrypt(&owner, curDir);
    auto *job = new EncryptThread(container, &owner);
    if (!Run(job, &owner))
        return EncryptThread::Outcome::Failed;
    if (reason)
        *reason = job->failureReason();
    return job->outcome();
}

} // namespace JobFixture
