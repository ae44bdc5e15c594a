#include "encryptthread.h"

#include "cipherkeys.h"
#include "containerreadahead.h"
#include "containerreader.h"
#include "containerwriter.h"
#include "descipher.h"
#include "deviceio.h"
#include "encryptreports.h"
#include "gbktext.h"
#include "handlebudget.h"
#include "jobowner.h"
#include "restoretarget.h"
#include "sourcereadahead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <limits>

using DeviceIo::WithReason;

namespace {

// The job shows nothing itself; its reports go to the standard error stream.
void Report(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

QString CannotWriteContainer(const QString &path)
{
    return QStringLiteral("无法写入备份文件：%1").arg(path);
}

QString CannotReadSource(const QString &path)
{
    return QStringLiteral("无法读取源文件：%1").arg(path);
}

QString CannotReadContainer(const QString &path)
{
    return QStringLiteral("无法读取备份文件：%1").arg(path);
}

QString ChangedWhileRead(const QString &path)
{
    return QStringLiteral("文件在读取时被改动：%1").arg(path);
}

QString NotAContainer(const QString &path)
{
    return QStringLiteral("文件不是备份文件或已损坏：%1").arg(path);
}

QString CannotRestore(const QString &path)
{
    return QStringLiteral("无法恢复文件：%1").arg(path);
}

QString CipherRefused(const QString &path)
{
    return QStringLiteral("密钥无效，无法处理文件：%1").arg(path);
}

QString DoesNotFit(const QString &what)
{
    return QStringLiteral("路径过长或含有无法保存的字符：%1").arg(what);
}

QString CannotReadFolder(const QString &path)
{
    return QStringLiteral("无法读取文件夹：%1").arg(path);
}

QString CannotBackUp(qsizetype count, const QString &first)
{
    return QStringLiteral(
               "%1个文件或文件夹无法备份（无法读取、路径过长或含有无法保存的字符）：%2 等")
        .arg(count)
        .arg(first);
}

// A path as the container stores it and the job reads it: absolute, with
// no ".", ".." or empty components, which its reader would refuse.
QString CleanPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

EncryptThread::EncryptThread(JobOwner *owner)
    : StopableThread(owner->OwnerObject()), m_owner(owner), m_reports(new EncryptReports(this))
{
}

EncryptThread::EncryptThread(const QStringList &fileList, JobOwner *owner) : EncryptThread(owner)
{
    m_srcFiles = fileList;
    m_curDir = owner->GetCurDir();
    m_backupDir = owner->GetBackupDir();
    // The separator goes in even after a drive root; the file system takes
    // the doubled one.
    m_encFile = m_backupDir + QLatin1Char('/') + (owner->GetEnFileName() + QStringLiteral(".ENC"));
    ConnectOwner(false);
}

EncryptThread::EncryptThread(const QString &encFile, JobOwner *owner) : EncryptThread(owner)
{
    m_encFile = encFile;
    m_curDir = owner->GetCurDir();
    ConnectOwner(true);
}

EncryptThread::~EncryptThread() = default;

void EncryptThread::ConnectOwner(bool decryption)
{
    // The owner knows its own slots; it connects them typed and keeps the
    // handles that a confirmed stop cuts.
    m_owner->ConnectJobReports(this, decryption);
}

EncryptThread::Outcome EncryptThread::outcome() const
{
    if (m_failed)
        return Outcome::Failed;
    return m_stopped.load() ? Outcome::Stopped : Outcome::Done;
}

QString EncryptThread::failureReason() const
{
    return m_failureReason;
}

void EncryptThread::Fail(const QString &reason)
{
    Report(reason);
    // The first failure is the one the user needs to hear of.
    if (m_failed)
        return;
    m_failed = true;
    m_failureReason = reason;
}

void EncryptThread::run()
{
    const int mode = m_owner->GetCryptMode();
    if (mode == 1)
        ReadContainer(m_encFile);
    else if (mode == 0)
        WriteContainer(m_encFile);
    else
        Fail(QStringLiteral("未知的工作模式：%1").arg(mode));
    emit Signal_QuitDialog();
}

std::unique_ptr<EncFileEntry> EncryptThread::NewEncFileEntry()
{
    return ::NewEncFileEntry();
}

bool EncryptThread::WriteContainer(const QString &path)
{
    // A limit on open files that leaves the job too few to work with fails
    // it here, before anything is written, rather than part-way.
    if (HandleBudget::ForJob() < HandleBudget::kLeastForBackup) {
        Report(QStringLiteral("Too few file handles left for a backup"));
        Fail(DeviceIo::WithReason(CannotWriteContainer(path), EMFILE));
        return false;
    }
    // Written aside and put in place only when complete, so a stop or a
    // failure leaves no partial container and an older one of that name
    // as it was.
    QSaveFile file(path);
    // QSaveFile keeps no errno; the one its failed call left is the reason.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        Report(QStringLiteral("Cannot open file for writing: ") + file.errorString());
        Fail(WithReason(CannotWriteContainer(path), error));
        return false;
    }
    const bool written = WriteContainerTo(&file, path);
    // One look at the flag decides both what stays on disk and the outcome.
    m_stopped.store(IsStopped());
    if (!written || m_stopped.load()) {
        file.cancelWriting();
        return false;
    }
    // Synced here rather than left to the commit, whose own sync passes over
    // a failure: a disk that fills only as the data go out says so here.
    if (const int error = DeviceIo::SyncHandle(file.handle())) {
        file.cancelWriting();
        Report(QStringLiteral("Cannot write container: ") + DeviceIo::ErrnoText(error));
        Fail(WithReason(CannotWriteContainer(path), error));
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        Report(QStringLiteral("Cannot write container: ") + file.errorString());
        Fail(WithReason(CannotWriteContainer(path), error));
        return false;
    }
    return true;
}

bool EncryptThread::FailWriting(const ContainerWriter &writer)
{
    switch (writer.error()) {
    case ContainerWriter::Error::EmptyBaseDir:
        Fail(DoesNotFit(QStringLiteral("（本地目录为空）")));
        break;
    case ContainerWriter::Error::PathDoesNotFit:
        Fail(DoesNotFit(writer.errorSubject()));
        break;
    case ContainerWriter::Error::UserNameDoesNotFit:
        Fail(QStringLiteral("用户名过长或含有无法保存的字符"));
        break;
    case ContainerWriter::Error::PasswordDoesNotFit:
        Fail(QStringLiteral("密码过长或含有无法保存的字符"));
        break;
    case ContainerWriter::Error::WriteFailed:
    case ContainerWriter::Error::NoError:
        Report(QStringLiteral("Cannot write container: ") + writer.errorString());
        Fail(WithReason(CannotWriteContainer(m_encFile), writer.systemError()));
        break;
    }
    return false;
}

bool EncryptThread::WriteContainerTo(QIODevice *device, const QString &path)
{
    ContainerWriter writer(device);
    const QString user = m_owner->GetLoginUser();
    const QString passwd = m_owner->GetLoginPasswd();
    // Stored clean, so that whatever reports done also restores.
    const QString baseDir = CleanPath(m_curDir);
    QStringList sources;
    sources.reserve(m_srcFiles.size());
    for (const QString &src : m_srcFiles)
        sources.append(CleanPath(src));
    if (!writer.CheckFields(baseDir, path, user, passwd))
        return FailWriting(writer);
    if (!CheckSources(sources))
        return false;
    if (!writer.WriteHeader(baseDir, path, user, passwd, static_cast<qint32>(sources.size())))
        return FailWriting(writer);

    // Read and enciphered ahead on a pool of threads; the loop below keeps
    // the job's own order of check points, writes and signals.
    SourceReadAhead ahead(sources, CipherKeys::Current().dataKey());
    // The blocks are written from the read-ahead's window, which gets them
    // back once they are written; before the job waits for the read-ahead,
    // what it gathered goes out, or the two could wait for each other.
    // Whatever is not written when the job leaves is given up before the
    // window goes.
    ahead.KeepTakenRuns(
        [&writer](std::function<void()> giveBack) { writer.WhenWritten(std::move(giveBack)); });
    ahead.SetBeforeWait([&writer] { writer.HandOn(); });
    const auto giveUp = qScopeGuard([&writer] { writer.Discard(); });
    const int count = static_cast<int>(m_srcFiles.size());
    for (int i = 0; i < count; ++i) {
        const QString &src = m_srcFiles.at(i);
        emit Siganl_UpdateThumbnail(src);
        if (!CheckPoint())
            break;
        emit Signal_SetLabelText(
            QStringLiteral("正在处理...%1\n %2 / %3")
                .arg(QFileInfo(src).fileName(), QString::number(i + 1), QString::number(count)));
        if (!WriteFile(&writer, &ahead, i, sources.at(i), baseDir))
            return false;
        if (IsStopped())
            break;
    }
    if (IsStopped())
        return false;
    return writer.Flush() || FailWriting(writer);
}

bool EncryptThread::CheckSources(const QStringList &sources)
{
    // The whole selection is refused before anything is written, naming
    // the first source that cannot go in and how many there are. The raw
    // path tells a folder the selection could not read: cleaning drops its
    // "/".
    QStringList refused; // what each of them is refused for
    QString first;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QString &src = sources.at(i);
        if (m_srcFiles.at(i).endsWith(QLatin1Char('/')))
            refused.append(CannotReadFolder(src));
        else if (!ContainerWriter::SourceFits(src))
            refused.append(DoesNotFit(src));
        else
            continue;
        if (refused.size() == 1)
            first = src;
    }
    if (refused.isEmpty())
        return true;
    if (refused.size() == 1) {
        Fail(refused.constFirst());
        return false;
    }
    for (const QString &text : std::as_const(refused))
        Report(text);
    Fail(CannotBackUp(refused.size(), first));
    return false;
}

bool EncryptThread::WriteFile(ContainerWriter *writer, SourceReadAhead *ahead, int index,
                              const QString &src, const QString &baseDir)
{
    qint64 size = 0;
    if (!ahead->OpenNext(&size)) {
        Report(QStringLiteral("Cannot read source file: ") + src + QStringLiteral(": ") +
               ahead->errorString());
        Fail(WithReason(CannotReadSource(src), ahead->systemError()));
        return false;
    }
    EncFileEntry::Blocks blocks;
    if (!writer->WriteEntry(src, baseDir, static_cast<quint32>(size), &blocks))
        return FailWriting(*writer);
    emit Signal_InsertPro(index, static_cast<int>(size));

    // The data of a file is exactly its recorded size, read from the file
    // as it was when it was opened: a source that changed while it was read
    // fails the job, and so does one that could not be read.
    const auto sourceFault = [&] {
        if (ahead->cipherRefused()) {
            Report(QStringLiteral("Cannot encipher source file: ") + src);
            Fail(CipherRefused(src));
            return false;
        }
        if (ahead->changedWhileRead()) {
            Report(QStringLiteral("Source file changed while it was read: ") + src);
            Fail(ChangedWhileRead(src));
            return false;
        }
        Report(QStringLiteral("Cannot read source file: ") + src + QStringLiteral(": ") +
               ahead->errorString());
        Fail(WithReason(CannotReadSource(src), ahead->systemError()));
        return false;
    };
    // Checked once the file's last block has been read, before that block
    // goes into the container; an empty file has only its opening to check.
    if (blocks.blockCount == 0 && !ahead->FinishFile())
        return sourceFault();
    for (qint32 j = 0; j < blocks.blockCount; ++j) {
        if (!CheckPoint())
            break;
        const char *data = nullptr;
        qint32 chunk = 0;
        if (!ahead->NextBlock(&data, &chunk))
            return sourceFault();
        if (j == blocks.blockCount - 1 && !ahead->FinishFile())
            return sourceFault();
        if (!writer->WriteDataInPlace(data, chunk))
            return FailWriting(*writer);
        emit Signal_CalculatedEncriptSize(static_cast<quint64>(chunk));
        emit Signal_UpdateEnFileVie();
        emit Signal_HandlePro(index, chunk);
    }
    return true;
}

std::unique_ptr<EncHeader> EncryptThread::ReadContainer(const QString &path)
{
    // As for a backup: before the container is read or anything restored.
    // What cannot be restored is the restore folder's files.
    if (HandleBudget::ForJob() < HandleBudget::kLeastForRestore) {
        Report(QStringLiteral("Too few file handles left for a restore"));
        Fail(DeviceIo::WithReason(CannotRestore(m_curDir), EMFILE));
        return nullptr;
    }
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        // A container the system does not let be read is not called
        // damaged; one that opens as no file at all (a folder) is no
        // container.
        const int error = errno;
        Fail(error ? WithReason(CannotReadContainer(path), error) : NotAContainer(path));
        return nullptr;
    }
    return ReadContainerFrom(&file, path);
}

std::unique_ptr<EncHeader> EncryptThread::ReadContainerFrom(QIODevice *device, const QString &path)
{
    ContainerReader reader(device);
    if (!reader.ReadHeader()) {
        Fail(NotAContainer(path));
        if (reader.error() == ContainerReader::Error::DamagedHeader)
            return std::make_unique<EncHeader>(reader.header());
        return nullptr;
    }
    auto header = std::make_unique<EncHeader>(reader.header());
    const QString baseDir = reader.baseDir();
    const QString createTime = reader.createTime();
    const qint32 count = reader.fileCount();

    std::unique_ptr<RestoreTarget> target;
    // Read and deciphered ahead on a pool of threads; the loop below keeps
    // the job's own order of check points, writes and signals.
    ContainerReadAhead ahead(&reader, count, CipherKeys::Current().dataKey());
    for (qint32 i = 0; i < count; ++i) {
        EncFileEntry entry;
        QByteArray storedGbk;
        if (!ahead.NextEntry(&entry, &storedGbk)) {
            // After a stop the entry is read only to be passed over.
            if (!m_stopped.load())
                Fail(NotAContainer(path));
            break;
        }
        const quint32 size = entry.fileSize();
        const QString curDir = m_owner->GetCurDir();
        const QString stored = GbkText::Decode(storedGbk);
        const QString rel = RestoreTarget::StoredRelative(stored, baseDir);
        const QString restorePath = RestoreTarget::JoinRestorePath(curDir, rel);

        emit Siganl_AddDecFile(createTime, restorePath, static_cast<int>(size));
        // The reader is stopped only where it gives up work for the stop; a
        // stop confirmed after its last entry leaves a finished restore.
        if (!CheckPoint()) {
            m_stopped.store(true);
            break;
        }
        emit Signal_SetLabelText(QStringLiteral("正在处理... ") +
                                 QStringLiteral(" %1\n %2  /%3")
                                     .arg(QFileInfo(restorePath).fileName(), QString::number(i + 1),
                                          QString::number(count)));

        if (!target || target->root() != curDir) {
            SyncRestored(target.get());
            target = std::make_unique<RestoreTarget>(curDir, RestoreTarget::NativeRules(),
                                                     [this] { return IsStopped(); });
        }
        const EntryResult result = RestoreEntry(&ahead, target.get(), i, entry, rel, restorePath);
        if (result == EntryResult::Failed)
            break;
    }
    // Every entry the header counts was read: whatever follows the last
    // one is more than the container says it holds, and no restore that
    // leaves it out is done.
    if (!m_failed && !m_stopped.load() && !ahead.EndsAfterLastEntry()) {
        Report(QStringLiteral("Container holds more than its entries: ") + path +
               QStringLiteral(": ") + ahead.errorString());
        Fail(NotAContainer(path));
    }
    // Whichever way the entries ended, what was restored is made durable
    // before the job reports.
    SyncRestored(target.get());
    if (m_notRestored > 0) {
        QString text =
            QStringLiteral("%1个文件未能恢复：%2").arg(m_notRestored).arg(m_firstNotRestored);
        if (m_notRestored > 1)
            text += QStringLiteral(" 等");
        text = WithReason(text, m_firstNotRestoredError);
        if (m_failed) {
            Report(text);
            m_failureReason += QLatin1Char('\n') + text;
        } else {
            Fail(text);
        }
    }
    return header;
}

void EncryptThread::NotRestored(const QString &restorePath, int error)
{
    if (m_notRestored++ == 0) {
        m_firstNotRestored = restorePath;
        m_firstNotRestoredError = error;
    }
}

void EncryptThread::SyncRestored(RestoreTarget *target)
{
    if (target && !target->Sync()) {
        Report(QStringLiteral("Cannot sync restored files: ") + target->errorString());
        Fail(WithReason(CannotRestore(target->root()), target->systemError()));
    }
}

EncryptThread::EntryResult EncryptThread::RestoreEntry(ContainerReadAhead *ahead,
                                                       RestoreTarget *target, int index,
                                                       const EncFileEntry &entry,
                                                       const QString &relative,
                                                       const QString &restorePath)
{
    const quint32 size = entry.fileSize();
    if (!target->Begin(relative)) {
        switch (target->error()) {
        case RestoreTarget::Error::Unsafe:
            // Only this entry is passed over; the reader goes on with the next.
            ahead->SkipRest();
            Report(QStringLiteral("路径无效或超出恢复目录，未恢复：%1").arg(restorePath));
            NotRestored(restorePath, 0);
            return EntryResult::Skipped;
        case RestoreTarget::Error::CannotCreate:
            // A name too long for this file system, a folder that cannot be
            // made: the same for this entry alone.
            ahead->SkipRest();
            emit Signal_InsertPro(index, static_cast<int>(size));
            Report(QStringLiteral("Cannot open file for writing: ") + target->errorString());
            Report(WithReason(CannotRestore(restorePath), target->systemError()));
            NotRestored(restorePath, target->systemError());
            return EntryResult::Skipped;
        default:
            Report(QStringLiteral("Cannot open file for writing: ") + restorePath +
                   QStringLiteral(": ") + target->errorString());
            Fail(WithReason(CannotRestore(restorePath), target->systemError()));
            return EntryResult::Failed;
        }
    }

    emit Signal_InsertPro(index, static_cast<int>(size));

    const qint32 blockCount = entry.blockCount();
    for (qint32 j = 0; j < blockCount; ++j) {
        if (!CheckPoint()) {
            target->Cancel();
            ahead->SkipRest();
            m_stopped.store(true);
            return EntryResult::Stopped;
        }
        const char *data = nullptr;
        qint32 chunk = 0;
        if (!ahead->NextBlock(&data, &chunk)) {
            target->Cancel();
            if (ahead->cipherRefused()) {
                Report(QStringLiteral("Cannot decipher file: ") + restorePath);
                Fail(CipherRefused(restorePath));
            } else {
                Fail(NotAContainer(m_encFile));
            }
            return EntryResult::Failed;
        }
        // The blocks of a run go out in one write, before the run goes.
        if (!target->Write(data, chunk) || (ahead->RunEnds() && !target->Flush())) {
            Report(QStringLiteral("Cannot write file: ") + target->errorString());
            target->Cancel();
            Fail(WithReason(CannotRestore(restorePath), target->systemError()));
            return EntryResult::Failed;
        }
        emit Signal_CalculatedEncriptSize(static_cast<quint64>(chunk));
        emit Signal_HandlePro(index, static_cast<int>(chunk));
    }
    if (!target->Commit()) {
        Report(QStringLiteral("Cannot write file: ") + target->errorString());
        Fail(WithReason(CannotRestore(restorePath), target->systemError()));
        return EntryResult::Failed;
    }
    emit Siganl_UpdateThumbnail(restorePath);
    return EntryResult::Restored;
}

void EncryptThread::ScanContainers(const QStringList &paths)
{
    for (const QString &path : paths) {
        const std::unique_ptr<EncHeader> header = ReadContainer(path);
        QFile file(path);
        if (!header || !file.open(QIODevice::ReadOnly))
            return;
        ContainerReader reader(&file);
        if (!reader.ReadHeader())
            return;
        for (qint32 i = 0; i < reader.fileCount(); ++i) {
            EncFileEntry entry;
            QByteArray srcPath;
            if (!reader.ReadEntry(&entry, &srcPath))
                return;
        }
    }
}
