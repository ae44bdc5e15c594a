#include "jobfixture.h"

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
    QObject::connect(job, SIGNAL(Signal_SetLabelText(QString)), owner, SLOT(RecordLabel(QString)));
    QObject::connect(job, SIGNAL(Signal_CalculatedEncriptSize(quint64)), owner,
                     SLOT(RecordSize(quint64)));
    QObject::connect(job, SIGNAL(Signal_SuccessEncriptAdding(int)), owner, SLOT(RecordValue(int)));
    QObject::connect(job, SIGNAL(Signal_QuitDialog()), owner, SLOT(RecordQuit()));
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
