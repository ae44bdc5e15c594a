#pragma once

#include "stopablethread.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/types.h>
#endif

class AnalysisReports;
class JobOwner;
class SizeLookAhead;

// Turns the dropped files and folders into the flat list of files that go
// into a container, with their total size, written into the job owner's
// file list and total. Folders are walked depth-first; empty files and files
// above 100 MiB are passed over. What the walk cannot take although it was
// chosen (a folder it cannot read, a name that is not valid text, a path too
// long for the system) is handed on in the list all the same, so that the
// container job refuses the selection instead of leaving it out unseen; a
// folder handed on ends with "/".
class AnalysisSelectSrcThread : public StopableThread
{
    Q_OBJECT
public:
    // Empties the owner's file list; the owner zeroes its total itself.
    AnalysisSelectSrcThread(const QStringList &srcList, JobOwner *owner);
    ~AnalysisSelectSrcThread() override;

    // Expands one path into fileList: a folder by walking it, a file by
    // taking it when its size is within the limits.
    void ExpandSource(QString path, QStringList *fileList);
    // A plain recursive listing of every file below dirPath, folders first,
    // with no size limit and no check point.
    void ListDirFiles(const QString &dirPath, QStringList *fileList);

    // The walk's signals as they reach the GUI thread, all in one stream:
    // the tidy-up dialog connects here (see AnalysisReports).
    AnalysisReports *reports() const { return m_reports; }

signals:
    void Signal_QuitDialog();
    void Signal_SetLabelText(const QString &curFileName);
    void Signal_SetLabelText(int index);
    void Signal_addRow(const QString &curDir);

protected:
    void run() override;

private:
    friend class TestAnalysisSelectSrcThread;

    // Each returns false when a stop was confirmed and the walk must unwind.
    bool Expand(const QFileInfo &info, QStringList *fileList);
    // The walk of a folder with QDir; on Linux only for Qt's resources.
    bool WalkDir(const QFileInfo &dirInfo, QStringList *fileList);
#ifdef Q_OS_LINUX
    // The same walk on the system's own calls: each folder is read once
    // through its descriptor, an entry's type comes from the listing, and a
    // file is looked at only for its size (a link also for its target); in
    // a large folder those sizes are looked up ahead of the walk.
    // at and openPath open the folder; nativePath is its whole path.
    bool WalkFolder(int at, const char *openPath, const QByteArray &nativePath, int depth,
                    QStringList *fileList);
#endif
    void TakeFile(const QString &path, qint64 size, QStringList *fileList);
    // Puts an entry that cannot be taken into the list as a file is taken,
    // adding nothing to the total.
    void HandOn(const QString &path, QStringList *fileList);

    JobOwner *m_owner;
    AnalysisReports *m_reports;
    QStringList m_srcList;
    int m_fileCount = 1;
    // Looks the files' sizes up ahead of the walk while run() walks; null
    // otherwise, when the walk looks each up itself.
    SizeLookAhead *m_sizeLookAhead = nullptr;
    // Canonical paths of the folders being descended; a link leading back
    // into one of them is not followed, so a cycle of links ends.
    QSet<QString> m_walkPath;
#ifdef Q_OS_LINUX
    // The same guard for the walk on the system's calls, by device and
    // inode.
    std::vector<std::pair<quint64, quint64>> m_walkIds;
    std::vector<char> m_listing; // the buffer a folder's listing is read into
    // Tests set this to take every entry's type as unknown, as some file
    // systems list them, so that the branch that asks for it is reached.
    static bool s_entryTypesUnknown;
    // How a folder's listing is read, getdents64 but where tests make it
    // fail.
    static ssize_t (*s_readListing)(int fd, void *buffer, size_t size);
    // How an entry is looked up, fstatat but where tests make it fail or
    // watch it.
    static int (*s_lookUp)(int at, const char *path, struct stat *st, int flags);
#endif
};
