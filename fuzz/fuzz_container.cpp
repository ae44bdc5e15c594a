// Feeds arbitrary bytes to the container reader and to the password reader:
// neither may crash, read past a buffer or write outside its restore folder.
#include "encheader.h"
#include "encryptthread.h"
#include "jobowner.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
