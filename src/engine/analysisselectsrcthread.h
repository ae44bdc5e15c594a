#pragma once

#include "stopablethread.h"

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

class JobOwner;

// Turns the dropped files and folders into the flat list of files that go
// into a container, with their total size, written into the job owner's
// file list and total. Folders are walked depth-first; empty files and files
// above 100 MiB are passed over.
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

signals:
    void Signal_QuitDialog();
    void Signal_SetLabelText(const QString &curFileName);
    void Signal_SetLabelText(int index);
    void Signal_addRow(const QString &curDir);

protected:
    void run() override;

private:
    // Returns false when a stop was confirmed and the walk must unwind.
    bool Expand(const QFileInfo &info, QStringList *fileList);
    bool WalkDir(const QFileInfo &dirInfo, QStringList *fileList);
    void TakeFile(const QString &path, qint64 size, QStringList *fileList);

    JobOwner *m_owner;
    QStringList m_srcList;
    int m_fileCount = 1;
    // Canonical paths of the folders being descended; a link leading back
    // into one of them is not followed, so a cycle of links ends.
    QSet<QString> m_walkPath;
};
