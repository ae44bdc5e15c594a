#include "encryptthread.h"

#include "cipherkeys.h"
#include "descipher.h"
#include "gbktext.h"
#include "jobowner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int HeaderSize = EncHeader::Size;
constexpr int EntrySize = EncFileEntry::Size;

// The job shows nothing itself; its reports go to the standard error stream.
void Report(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

bool Fits(const QString &text, int limit)
{
    bool ok = false;
    const QByteArray gbk = GbkText::Encode(text, &ok);
    return ok && gbk.size() <= limit;
}

// Reads until len bytes have arrived or the device has no more.
qint64 ReadFully(QIODevice *device, char *buf, qint64 len)
{
    qint64 got = 0;
    while (got < len) {
        const qint64 n = device->read(buf + got, len - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

bool WriteAll(QIODevice *device, const char *buf, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const qint64 n = device->write(buf + done, len - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The part of a stored path below the stored base directory; for a path
// outside it, the path without its drive or root.
QString StoredRelative(const QString &stored, const QString &base)
{
    if (!base.isEmpty() && stored.startsWith(base, Qt::CaseSensitive))
        return stored.mid(base.size());
    QString rel = stored;
    if (rel.size() >= 2 && rel.at(1) == QLatin1Char(':') && rel.at(0).isLetter())
        rel.remove(0, 2);
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return rel;
}

// Only plain names below the restore folder: nothing that climbs, repeats
// or leaves a component empty.
bool RelativeIsSafe(const QString &rel)
{
    if (rel.isEmpty())
        return false;
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool Inside(const QString &canonical, const QString &root)
{
    if (canonical == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return canonical.startsWith(prefix);
}

QString CannotWriteContainer(const QString &path)
{
    return QStringLiteral("无法写入备份文件：%1").arg(path);
}

QString CannotReadSource(const QString &path)
{
    return QStringLiteral("无法读取源文件：%1").arg(path);
}

QString NotAContainer(const QString &path)
{
    return QStringLiteral("文件不是备份文件或已损坏：%1").arg(path);
}

QString CannotRestore(const QString &path)
{
    return QStringLiteral("无法恢复文件：%1").arg(path);
}

QString DoesNotFit(const QString &what)
{
    return QStringLiteral("路径过长或含有无法保存的字符：%1").arg(what);
}

} // namespace

EncryptThread::EncryptThread(JobOwner *owner) : StopableThread(owner->OwnerObject()), m_owner(owner)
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
    if (mode == 1) {
        ReadContainer(m_encFile);
        m_stopped.store(IsStopped());
    } else if (mode == 0)
        WriteContainer(m_encFile);
    else
        Fail(QStringLiteral("未知的工作模式：%1").arg(mode));
    emit Signal_QuitDialog();
}

std::unique_ptr<EncFileEntry> EncryptThread::NewEncFileEntry()
{
    return ::NewEncFileEntry();
}

bool EncryptThread::FieldsFit(const QString &path)
{
    if (m_curDir.isEmpty()) {
        Fail(DoesNotFit(QStringLiteral("（本地目录为空）")));
        return false;
    }
    const QString headerBase =
        m_curDir.endsWith(QLatin1Char('/')) ? m_curDir : m_curDir + QLatin1Char('/');
    if (!Fits(headerBase, EncHeader::FieldLimit(EncHeader::Field::BaseDir))) {
        Fail(DoesNotFit(m_curDir));
        return false;
    }
    if (!Fits(path, EncHeader::FieldLimit(EncHeader::Field::EncPath))) {
        Fail(DoesNotFit(path));
        return false;
    }
    if (!Fits(m_owner->GetLoginUser(), EncHeader::FieldLimit(EncHeader::Field::UserName))) {
        Fail(QStringLiteral("用户名过长或含有无法保存的字符"));
        return false;
    }
    if (!Fits(m_owner->GetLoginPasswd(), EncHeader::FieldLimit(EncHeader::Field::Passwd))) {
        Fail(QStringLiteral("密码过长或含有无法保存的字符"));
        return false;
    }
    for (const QString &src : m_srcFiles) {
        if (!Fits(src, EncFileEntry::PathLimit)) {
            Fail(DoesNotFit(src));
            return false;
        }
    }
    return true;
}

bool EncryptThread::WriteContainer(const QString &path)
{
    // Written aside and put in place only when complete, so a stop or a
    // failure leaves no partial container and an older one of that name
    // as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Report(QStringLiteral("Cannot open file for writing: ") + file.errorString());
        Fail(CannotWriteContainer(path));
        return false;
    }
    const bool written = WriteContainerTo(&file, path);
    // One look at the flag decides both what stays on disk and the outcome.
    m_stopped.store(IsStopped());
    if (!written || m_stopped.load()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        Report(QStringLiteral("Cannot write container: ") + file.errorString());
        Fail(CannotWriteContainer(path));
        return false;
    }
    return true;
}

bool EncryptThread::WriteContainerTo(QIODevice *device, const QString &path)
{
    if (!FieldsFit(path))
        return false;
    const std::unique_ptr<EncHeader> header = CreateEncHeader(m_curDir, path, 1, 128);
    if (!header) {
        Fail(DoesNotFit(path));
        return false;
    }
    header->setFileCount(static_cast<qint32>(m_srcFiles.size()));
    header->setFieldText(EncHeader::Field::UserName, GbkText::Encode(m_owner->GetLoginUser()));
    header->setFieldText(EncHeader::Field::Passwd, GbkText::Encode(m_owner->GetLoginPasswd()));
    EncHeader stored;
    if (!header->ToStored(&stored)) {
        Fail(DoesNotFit(path));
        return false;
    }
    if (!WriteAll(device, stored.data(), HeaderSize)) {
        Report(QStringLiteral("Cannot write container: ") + device->errorString());
        Fail(CannotWriteContainer(path));
        return false;
    }

    const int count = static_cast<int>(m_srcFiles.size());
    for (int i = 0; i < count; ++i) {
        const QString &src = m_srcFiles.at(i);
        emit Siganl_UpdateThumbnail(src);
        if (!CheckPoint())
            break;
        emit Signal_SetLabelText(
            QStringLiteral("正在处理...%1\n %2 / %3")
                .arg(QFileInfo(src).fileName(), QString::number(i + 1), QString::number(count)));
        if (!WriteFile(device, i))
            return false;
        if (IsStopped())
            break;
    }
    return !IsStopped();
}

bool EncryptThread::WriteFile(QIODevice *device, int index)
{
    const QString &src = m_srcFiles.at(index);
    QFile source(src);
    if (!source.open(QIODevice::ReadOnly)) {
        Fail(CannotReadSource(src));
        return false;
    }
    const qint64 size = source.size();
    if (size < 0 || size > std::numeric_limits<quint32>::max()) {
        Fail(CannotReadSource(src));
        return false;
    }

    const std::unique_ptr<EncFileEntry> entry = NewEncFileEntry();
    entry->setSrcPath(GbkText::Encode(src));
    entry->setBaseDir(GbkText::Encode(m_curDir));
    entry->setFileSize(static_cast<quint32>(size));
    if (!WriteAll(device, entry->data(), EntrySize)) {
        Report(QStringLiteral("Cannot write container: ") + device->errorString());
        Fail(CannotWriteContainer(m_encFile));
        return false;
    }
    emit Signal_InsertPro(index, static_cast<int>(size));

    const qint32 blockSize = entry->blockSize();
    const qint32 blockCount = entry->blockCount();
    const qint32 remainder = entry->remainder();
    const QByteArray dataKey = CipherKeys::Current().dataKey();
    QByteArray in(blockSize, '\0');
    QByteArray out(blockSize, '\0');
    for (qint32 j = 0; j < blockCount; ++j) {
        if (!CheckPoint())
            break;
        const qint32 chunk = (j == blockCount - 1 && remainder > 0) ? remainder : blockSize;
        // Exactly the recorded bytes: a source that shrank since it was
        // measured would leave an entry whose size lies.
        if (ReadFully(&source, in.data(), chunk) != chunk) {
            Report(QStringLiteral("Cannot read source file: ") + src);
            Fail(CannotReadSource(src));
            return false;
        }
        EncryptBuffer(in.constData(), out.data(), chunk, dataKey.constData());
        if (!WriteAll(device, out.constData(), chunk)) {
            Report(QStringLiteral("Cannot write container: ") + device->errorString());
            Fail(CannotWriteContainer(m_encFile));
            return false;
        }
        emit Signal_CalculatedEncriptSize(static_cast<quint64>(chunk));
        emit Signal_UpdateEnFileVie();
        emit Signal_HandlePro(index, chunk);
    }
    return true;
}

QString EncryptThread::RestorePath(const QString &storedPath, const QString &storedBaseDir,
                                   const QString &curDir, bool *ok)
{
    const QString rel = StoredRelative(storedPath, storedBaseDir);
    if (ok)
        *ok = RelativeIsSafe(rel);
    // The separator goes in even when curDir ends with one; only the stored
    // part is judged, so that doubled separator is harmless.
    return curDir + QLatin1Char('/') + rel;
}

std::unique_ptr<EncHeader> EncryptThread::ReadContainer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(NotAContainer(path));
        return nullptr;
    }
    return ReadContainerFrom(&file, path);
}

std::unique_ptr<EncHeader> EncryptThread::ReadContainerFrom(QIODevice *device, const QString &path)
{
    const qint64 total = device->size();
    char raw[HeaderSize];
    if (ReadFully(device, raw, HeaderSize) != HeaderSize) {
        Fail(NotAContainer(path));
        return nullptr;
    }
    auto header = std::make_unique<EncHeader>(EncHeader::fromBytes(raw, HeaderSize));
    if (!header->SignaturesMatch() || !header->DecipherInPlace()) {
        Fail(NotAContainer(path));
        return nullptr;
    }
    const QString baseDir = GbkText::Decode(header->fieldText(EncHeader::Field::BaseDir));
    const QString createTime = header->CreateTimeText();
    const qint32 count = header->fileCount();
    if (count < 0) {
        Fail(NotAContainer(path));
        return header;
    }

    qint64 pos = HeaderSize;
    for (qint32 i = 0; i < count; ++i) {
        // Nothing of an entry is used before it has been checked against
        // its own rules and against what the file really holds.
        const std::unique_ptr<EncFileEntry> entry = NewEncFileEntry();
        QByteArray storedGbk;
        QByteArray entryBase;
        const bool whole = total - pos >= EntrySize && device->seek(pos) &&
                           ReadFully(device, entry->data(), EntrySize) == EntrySize &&
                           entry->srcPath(&storedGbk) && entry->baseDir(&entryBase) &&
                           entry->BlocksConsistent() &&
                           static_cast<qint64>(entry->fileSize()) <= total - pos - EntrySize;
        if (!whole) {
            // After a stop the entry is read only to be passed over.
            if (!IsStopped())
                Fail(NotAContainer(path));
            break;
        }
        const quint32 size = entry->fileSize();
        const QString curDir = m_owner->GetCurDir();
        const QString restorePath =
            RestorePath(GbkText::Decode(storedGbk), baseDir, curDir, nullptr);
        const QString rel = restorePath.mid(curDir.size() + 1);

        emit Siganl_AddDecFile(createTime, restorePath, static_cast<int>(size));
        if (!CheckPoint())
            break;
        emit Signal_SetLabelText(QStringLiteral("正在处理... ") +
                                 QStringLiteral(" %1\n %2  /%3")
                                     .arg(QFileInfo(restorePath).fileName(), QString::number(i + 1),
                                          QString::number(count)));

        const EntryResult result = RestoreEntry(device, i, *entry, curDir, rel, restorePath);
        if (result == EntryResult::Failed)
            break;
        pos += EntrySize + static_cast<qint64>(size);
    }
    return header;
}

QString EncryptThread::SafeTarget(const QString &root, const QString &relative, bool *createFailed)
{
    *createFailed = false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString dir = root;
    // Folder by folder, so no folder is ever made through a link that
    // leads elsewhere.
    for (int k = 0; k + 1 < parts.size(); ++k) {
        const QString child = dir + QLatin1Char('/') + parts.at(k);
        const QFileInfo info(child);
        if (!info.exists()) {
            if (info.isSymLink())
                return QString(); // a dangling link
            if (!QDir(dir).mkdir(parts.at(k))) {
                *createFailed = true;
                return QString();
            }
        } else if (!info.isDir()) {
            *createFailed = true;
            return QString();
        }
        const QString canonical = QFileInfo(child).canonicalFilePath();
        if (canonical.isEmpty() || !Inside(canonical, root))
            return QString();
        dir = canonical;
    }
    const QString target = dir + QLatin1Char('/') + parts.last();
    const QFileInfo info(target);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !Inside(canonical, root))
            return QString();
    }
    return target;
}

EncryptThread::EntryResult EncryptThread::RestoreEntry(QIODevice *device, int index,
                                                       const EncFileEntry &entry,
                                                       const QString &curDir,
                                                       const QString &relative,
                                                       const QString &restorePath)
{
    const quint32 size = entry.fileSize();
    if (!QFileInfo::exists(curDir))
        QDir().mkpath(curDir);
    const QString root = QFileInfo(curDir).canonicalFilePath();
    if (root.isEmpty()) {
        Report(QStringLiteral("Cannot open file for writing: ") + restorePath);
        Fail(CannotRestore(restorePath));
        return EntryResult::Failed;
    }
    bool createFailed = false;
    const QString target =
        RelativeIsSafe(relative) ? SafeTarget(root, relative, &createFailed) : QString();
    if (target.isEmpty() && !createFailed) {
        // Only this entry is passed over; its data is skipped by the caller.
        Fail(QStringLiteral("路径无效或超出恢复目录，未恢复：%1").arg(restorePath));
        return EntryResult::Skipped;
    }

    emit Signal_InsertPro(index, static_cast<int>(size));

    if (createFailed) {
        Report(QStringLiteral("Cannot open file for writing: cannot create the folder of ") +
               restorePath);
        Fail(CannotRestore(restorePath));
        return EntryResult::Failed;
    }
    // A file of that name is replaced only by a complete copy, and a new
    // one appears only when complete, even if the program dies meanwhile.
    // QSaveFile gives both but syncs every file to disk when it commits;
    // one sync per restored file made restoring many small files dozens of
    // times slower. A new file is therefore written as an unnamed file in
    // its folder and given its name when complete; only a replacement, or
    // a file system without unnamed files, goes through QSaveFile.
    QFile fresh;
    QSaveFile replacement(target);
    int freshFd = -1;
    const QFileInfo targetInfo(target);
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    if (!targetInfo.exists() && !targetInfo.isSymLink()) {
        freshFd = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(),
                         O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (freshFd >= 0 &&
            !fresh.open(freshFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(freshFd);
            freshFd = -1;
        }
    }
#endif
    const bool isNew = freshFd >= 0;
    QFileDevice &out = isNew ? static_cast<QFileDevice &>(fresh) : replacement;
    if (!isNew && !replacement.open(QIODevice::WriteOnly)) {
        Report(QStringLiteral("Cannot open file for writing: ") + replacement.errorString());
        Fail(CannotRestore(restorePath));
        return EntryResult::Failed;
    }
    const auto cancelWriting = [&] {
        if (isNew)
            fresh.close(); // the unnamed file goes with its last handle
        else
            replacement.cancelWriting();
    };
    QString commitError;
    const auto commit = [&] {
        if (!isNew) {
            const bool done = replacement.commit();
            commitError = replacement.errorString();
            return done;
        }
        if (!fresh.flush()) {
            commitError = fresh.errorString();
            fresh.close();
            return false;
        }
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
        const QByteArray handle = "/proc/self/fd/" + QByteArray::number(freshFd);
        const bool linked = ::linkat(AT_FDCWD, handle.constData(), AT_FDCWD,
                                     QFile::encodeName(target).constData(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked)
            commitError = QString::fromLocal8Bit(std::strerror(errno));
#else
        const bool linked = false;
#endif
        fresh.close();
        return linked;
    };

    const qint32 blockSize = entry.blockSize();
    const qint32 blockCount = entry.blockCount();
    const qint32 remainder = entry.remainder();
    const QByteArray dataKey = CipherKeys::Current().dataKey();
    QByteArray inBuf(blockSize, '\0');
    QByteArray outBuf(blockSize, '\0');
    for (qint32 j = 0; j < blockCount; ++j) {
        if (!CheckPoint()) {
            cancelWriting();
            return EntryResult::Stopped;
        }
        const qint32 chunk = (j == blockCount - 1 && remainder > 0) ? remainder : blockSize;
        const qint64 n = ReadFully(device, inBuf.data(), chunk);
        if (n != chunk) {
            cancelWriting();
            Fail(NotAContainer(m_encFile));
            return EntryResult::Failed;
        }
        DecryptBuffer(inBuf.constData(), outBuf.data(), chunk, dataKey.constData());
        if (!WriteAll(&out, outBuf.constData(), chunk)) {
            Report(QStringLiteral("Cannot write file: ") + out.errorString());
            cancelWriting();
            Fail(CannotRestore(restorePath));
            return EntryResult::Failed;
        }
        emit Signal_CalculatedEncriptSize(static_cast<quint64>(chunk));
        emit Signal_HandlePro(index, static_cast<int>(n));
    }
    if (!commit()) {
        Report(QStringLiteral("Cannot write file: ") + commitError);
        Fail(CannotRestore(restorePath));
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
        const qint64 total = file.size();
        qint64 pos = HeaderSize;
        for (qint32 i = 0; i < header->fileCount(); ++i) {
            const std::unique_ptr<EncFileEntry> entry = NewEncFileEntry();
            QByteArray baseDir;
            QByteArray srcPath;
            if (total - pos < EntrySize || !file.seek(pos) ||
                ReadFully(&file, entry->data(), EntrySize) != EntrySize ||
                !entry->baseDir(&baseDir) || !entry->srcPath(&srcPath) ||
                !entry->BlocksConsistent() ||
                static_cast<qint64>(entry->fileSize()) > total - pos - EntrySize)
                return;
            pos += EntrySize + static_cast<qint64>(entry->fileSize());
        }
    }
}
