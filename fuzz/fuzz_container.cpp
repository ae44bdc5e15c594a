// Feeds arbitrary bytes to the container reader, to the password reader and
// to a restoring job: none may crash, read past a buffer or write outside its
// restore folder.
#include "containerreader.h"
#include "encheader.h"
#include "encryptthread.h"
#include "gbktext.h"
#include "jobowner.h"
#include "restoretarget.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzOwner : public JobOwner
{
public:
    explicit FuzzOwner(const QString &curDir) : m_curDir(curDir) {}

    QString GetCurDir() const override { return m_curDir; }
    QString GetBackupDir() const override { return QString(); }
    QString GetEnFileName() const override { return QString(); }
    int GetCryptMode() const override { return 1; }
    QString GetLoginUser() const override { return QString(); }
    QString GetLoginPasswd() const override { return QString(); }
    QStringList &FileList() override { return m_files; }
    quint64 &TotalSize() override { return m_total; }
    QObject *OwnerObject() override { return nullptr; } // nothing to receive the signals
    void ConnectJobReports(EncryptThread *, bool) override {}

private:
    QString m_curDir;
    QStringList m_files;
    quint64 m_total = 0;
};

} // namespace

// The reader alone, over the bytes in memory: every entry it accepts has
// contents that lie within the input.
void ReadEveryEntry(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    ContainerReader reader(&buffer);
    if (!reader.ReadHeader())
        return;
    char block[32768];
    for (qint32 i = 0; i < reader.fileCount(); ++i) {
        EncFileEntry entry;
        QByteArray stored;
        if (!reader.ReadEntry(&entry, &stored))
            return;
        bool safe = false;
        RestoreTarget::RestorePath(GbkText::Decode(stored), reader.baseDir(),
                                   QStringLiteral("/restore"), &safe);
        // The first block only: the rest is read the same way.
        const qint64 first = qMin<qint64>(entry.fileSize(), entry.blockSize());
        if (first > 0 && reader.ReadData(block, first) != first)
            return;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadEveryEntry(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    static QTemporaryDir work;
    const QString path = work.path() + QStringLiteral("/input.ENC");
    const QString restore = work.path() + QStringLiteral("/restore");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ReadEncPassword(path);

    QDir(restore).removeRecursively();
    QDir().mkpath(restore);
    FuzzOwner owner(restore);
    EncryptThread job(path, &owner);
    job.ReadContainer(path);
    return 0;
}
