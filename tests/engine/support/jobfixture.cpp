#include "jobfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace JobFixture {

QByteArray Pattern(qint64 size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList Tree(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext())
        found.append(base.relativeFilePath(it.next()));
    found.sort();
    return found;
}

void SetUpEncrypt(FakeJobOwner *owner, const QString &curDir, const QString &backupDir,
                  const QString &name)
{
    owner->curDir = curDir;
    owner->backupDir = backupDir;
    owner->enFileName = name;
    owner->cryptMode = 0;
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
    QObject::connect(job, &EncryptThread::Signal_SetLabelText, owner, &FakeJobOwner::RecordLabel);
    QObject::connect(job, &EncryptThread::Signal_CalculatedEncriptSize, owner,
                     &FakeJobOwner::RecordSize);
    QObject::connect(job, &EncryptThread::Signal_SuccessEncriptAdding, owner,
                     &FakeJobOwner::RecordValue);
    QObject::connect(job, &EncryptThread::Signal_QuitDialog, owner, &FakeJobOwner::RecordQuit);
    QEventLoop loop;
    // Queued like the owner's slots, so everything emitted before has been
    // delivered when the loop ends.
    QObject::connect(job, &EncryptThread::Signal_QuitDialog, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(120000);
    job->start(QThread::InheritPriority);
    loop.exec();
    const bool finished = job->wait(60000);
    QCoreApplication::processEvents();
    return finished && !timedOut;
}

EncryptThread::Outcome Pack(const QStringList &files, const QString &curDir,
                            const QString &backupDir, QString *reason)
{
    FakeJobOwner owner;
    SetUpEncrypt(&owner, curDir, backupDir);
    auto *job = new EncryptThread(files, &owner);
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
