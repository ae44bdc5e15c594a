#pragma once

#include <QString>
#include <QTemporaryDir>

// The folders of one container job in a temporary folder of its own: the
// sources, the backup directory and the restore folder. The backup and
// restore folders exist from the start; the source folder is made by the
// files written into it.
class JobFolders
{
public:
    JobFolders();

    bool isValid() const { return m_tmp.isValid(); }
    QString path() const { return m_tmp.path(); }
    QString src() const { return path() + QStringLiteral("/src"); }
    QString backup() const { return path() + QStringLiteral("/backup"); }
    QString restore() const { return path() + QStringLiteral("/restore"); }
    // The container a job packs into the backup folder under that name.
    QString container(const QString &name = QStringLiteral("box")) const;

private:
    QTemporaryDir m_tmp;
};
