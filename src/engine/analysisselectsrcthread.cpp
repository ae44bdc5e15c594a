#include "analysisselectsrcthread.h"

#include "jobowner.h"

#include <QDir>

namespace {

// Files above this size are not put into a container.
constexpr qint64 kMaxFileSize = 104857600; // 100 MiB

// The key under which a folder is remembered while it is descended. A folder
// whose canonical path cannot be resolved falls back to its absolute path.
QString WalkKey(const QFileInfo &dirInfo)
{
    QString key = dirInfo.canonicalFilePath();
    if (key.isEmpty())
        key = dirInfo.absoluteFilePath();
    return key;
}

} // namespace

AnalysisSelectSrcThread::AnalysisSelectSrcThread(const QStringList &srcList, JobOwner *owner)
    : StopableThread(owner->OwnerObject()), m_owner(owner), m_srcList(srcList)
{
    m_owner->FileList().clear();
}

AnalysisSelectSrcThread::~AnalysisSelectSrcThread() = default;

void AnalysisSelectSrcThread::run()
{
    QStringList *fileList = &m_owner->FileList();
    for (int i = 0; i < m_srcList.size(); ++i) {
        if (!CheckPoint())
            break;
        ExpandSource(m_srcList.at(i), fileList);
    }
    emit Signal_QuitDialog();
}

void AnalysisSelectSrcThread::ExpandSource(QString path, QStringList *fileList)
{
    Expand(QFileInfo(path), fileList);
}

bool AnalysisSelectSrcThread::Expand(const QFileInfo &info, QStringList *fileList)
{
    if (!CheckPoint())
        return false;
    if (info.isDir())
        return WalkDir(info, fileList);

    if (!CheckPoint())
        return false;
    // A path that does not exist reads as size 0 and is passed over.
    const qint64 size = info.size();
    if (size == 0 || size > kMaxFileSize)
        return true;
    TakeFile(info.filePath(), size, fileList);
    return true;
}

bool AnalysisSelectSrcThread::WalkDir(const QFileInfo &dirInfo, QStringList *fileList)
{
    const QString key = WalkKey(dirInfo);
    if (m_walkPath.contains(key))
        return true; // a link back into a folder being walked
    m_walkPath.insert(key);

    // QDir's default filter and sort: no hidden or system entries, names
    // compared without case, folders and files interleaved. The entries'
    // QFileInfo objects are used as they come, so each entry is looked up
    // on disk at most once.
    const QFileInfoList entries = QDir(dirInfo.filePath()).entryInfoList();
    bool goOn = true;
    for (const QFileInfo &entry : entries) {
        if (!CheckPoint()) {
            goOn = false;
            break;
        }
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        emit Signal_SetLabelText(entry.filePath());
        if (!Expand(entry, fileList)) {
            goOn = false;
            break;
        }
    }

    m_walkPath.remove(key);
    return goOn;
}

void AnalysisSelectSrcThread::TakeFile(const QString &path, qint64 size, QStringList *fileList)
{
    m_owner->TotalSize() += static_cast<quint64>(size);
    fileList->append(path);
    emit Signal_SetLabelText(path);
    emit Signal_SetLabelText(m_fileCount);
    ++m_fileCount;
}

void AnalysisSelectSrcThread::ListDirFiles(const QString &dirPath, QStringList *fileList)
{
    QDir dir(dirPath);
    if (!dir.exists())
        return;

    const QString key = WalkKey(QFileInfo(dirPath));
    if (m_walkPath.contains(key))
        return;
    m_walkPath.insert(key);

    dir.setFilter(QDir::Dirs | QDir::Files);
    dir.setSorting(QDir::DirsFirst);
    const QFileInfoList entries = dir.entryInfoList();
    const QStringList fileNames =
        dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::DirsFirst);

    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (entry.isDir()) {
            ListDirFiles(entry.filePath(), fileList);
            continue;
        }
        // Folders come first, so the first file starts the folder's files:
        // all of them are taken at once and the listing is done.
        for (const QString &fileName : fileNames) {
            const QString filePath = dir.path() + QLatin1Char('/') + fileName;
            fileList->append(filePath);
            emit Signal_SetLabelText(filePath);
            emit Signal_SetLabelText(m_fileCount);
            ++m_fileCount;
        }
        break;
    }

    m_walkPath.remove(key);
}
