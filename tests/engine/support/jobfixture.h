#pragma once

#include "encryptthread.h"
#include "fakejobowner.h"
#include "testdata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers for tests of the container job: file trees of known content and
// one call that runs a job on its thread and waits for its end.
namespace JobFixture {

using TestData::FilesBelow;
using TestData::Pattern;
using TestData::ReadBytes;
using TestData::Tree;
using TestData::WriteBytes;

// Sets the owner up for packing files into <backupDir>/<name>.ENC.
void SetUpEncrypt(FakeJobOwner *owner, const QString &curDir, const QString &backupDir,
                  const QString &name = QStringLiteral("box"));
// Sets the owner up for restoring into curDir.
void SetUpDecrypt(FakeJobOwner *owner, const QString &curDir);

// Connects the dialog's side of the job to the owner's recording slots,
// starts the job and returns once its Signal_QuitDialog() has been
// delivered and the thread has finished. False on a time-out.
bool Run(EncryptThread *job, FakeJobOwner *owner);

// A container as another writer could have made it: each stored path as
// given, contents enciphered block by block under the base directory.
struct CraftedEntry
{
    QString storedPath;
    QByteArray content;
};
bool WriteCrafted(const QString &container, const QString &baseDir,
                  const QList<CraftedEntry> &entries);

// Packs files with a fresh owner; returns the outcome. The container is
// <backupDir>/box.ENC.
EncryptThread::Outcome Pack(const QStringList &files, const QString &curDir,
                            const QString &backupDir, QString *reason = nullptr);
EncryptThread::Outcome Unpack(const QString &container, const QString &curDir,
                              QString *reason = nullptr);

} // namespace JobFixture
