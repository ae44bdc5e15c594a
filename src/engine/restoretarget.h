#pragma once

#include "writeback.h"

#include <QHash>
#include <QSaveFile>
#include <QString>

#include <functional>
#include <memory>

// Where and how the restored files of one job land below the restore folder:
// the mapping of a stored path, the check that keeps every file inside the
// folder, the creation of its folders there, and the writing of each file so
// that it appears only when complete.
class RestoreTarget
{
public:
    enum class Error {
        NoError,
        RootMissing,  // the restore folder cannot be made or resolved
        Unsafe,       // the path climbs, repeats, or leads out through a link
        CannotCreate, // a folder or the file cannot be made there
        WriteFailed,  // writing or completing the file failed
    };

    // What separates and roots a path where the files land: on Windows "\\"
    // is a separator too and "C:" names a drive, elsewhere both are plain
    // characters of a name.
    enum class PathRules { Posix, Windows };
    static constexpr PathRules NativeRules()
    {
#ifdef Q_OS_WIN
        return PathRules::Windows;
#else
        return PathRules::Posix;
#endif
    }

    // stopped: whether the job was stopped, after which the write-back of
    // the files restored is no longer started (they stay whole).
    explicit RestoreTarget(const QString &root, PathRules rules = NativeRules(),
                           WriteBack::StopTest stopped = {});
    ~RestoreTarget();
    RestoreTarget(const RestoreTarget &) = delete;
    RestoreTarget &operator=(const RestoreTarget &) = delete;

    // Where a stored path is restored. storedBaseDir is the header's base
    // directory (ending with "/"). ok is false when the stored path has
    // ".", ".." or empty components below its base or root, or names no
    // file; the returned text is then only good for showing.
    static QString RestorePath(const QString &storedPath, const QString &storedBaseDir,
                               const QString &curDir, bool *ok, PathRules rules = NativeRules());
    // The part of a stored path below the base, or without its root.
    static QString StoredRelative(const QString &storedPath, const QString &storedBaseDir);
    // The restore path of that part below curDir.
    static QString JoinRestorePath(const QString &curDir, const QString &relative);
    // Only plain names: nothing that climbs, repeats, leaves a part empty,
    // or under Windows rules holds a separator or names a drive.
    static bool RelativeIsSafe(const QString &relative, PathRules rules = NativeRules());

    QString root() const
    {
        return m_root;
    }

    // The one entry check: checks the relative path, makes its folders below
    // the restore folder and opens the file to write. False with error()
    // Unsafe, CannotCreate or RootMissing; nothing is then left open.
    bool Begin(const QString &relative);
    // Bytes of the file, which stay where they are until Flush, Commit or
    // Cancel: pieces that lie back to back go out in one write.
    bool Write(const char *data, qint64 len);
    // Writes what Write has gathered; false with WriteFailed.
    bool Flush();
    // Gives the file its name; false with WriteFailed.
    bool Commit();
    // Drops the file being written; an earlier file of its name stays.
    void Cancel();
    // Makes every file committed so far durable, with one sync of their file
    // system rather than one per file. False when that sync fails.
    bool Sync();

    // The step that gives a complete unnamed file its name: linkat() of the
    // open handle fd to name in the folder dirFd; 0 or -1 with errno set.
    // Replaceable so tests can make it fail; an empty function restores
    // the real one.
    using LinkStep = std::function<int(int fd, int dirFd, const char *name)>;
    static void SetLinkStep(LinkStep step);
    // The step that makes the restored files durable: syncfs() of a handle
    // of the restore folder; 0 or -1 with errno set. Replaceable so that a
    // benchmark can leave the sync out; an empty function restores the real
    // one.
    using SyncStep = std::function<int(int fd)>;
    static void SetSyncStep(SyncStep step);

    Error error() const
    {
        return m_error;
    }
    QString errorString() const
    {
        return m_errorString;
    }
    // The errno of the failed system call, for the user's text; 0 when no
    // call failed and none would say why (an unsafe path, a folder that
    // changed while it was made).
    int systemError() const
    {
        return m_systemError;
    }

private:
    // A folder known to lie inside the restore folder.
    struct Folder
    {
        int fd = -1; // a handle of it, where the system has them
        QString canonical;
    };

    bool SetError(Error error, const QString &text, int systemError = 0);
    // The system's text for the failed call's errno.
    bool SetSystemError(Error error, int systemError);
    bool OpenRoot();
    const Folder *FolderFor(const QString &folder);
    bool OpenChildFolder(const Folder &parent, const QString &name, Folder *child);
    bool OpenLinkedFolder(const QString &link, Folder *child);
    bool OpenFile(const Folder &dir, const QString &name);
    bool OpenReplacement(const QString &path);
    void CloseFolders();
    bool WriteOut(const char *data, qint64 len);
    bool CommitFresh();
    bool CopyFreshToSaveFile();
    void Close();

    QString m_root; // as given
    PathRules m_rules;
    QString m_canonical;              // resolved, once
    QHash<QString, Folder> m_folders; // by path below the root; "" is the root
    const qsizetype m_maxFolders;     // handles of folders kept at most

    // The file being written: unnamed until complete, or a save file when
    // it replaces one or the system has no unnamed files.
    QString m_target;
    bool m_open = false;
    int m_freshFd = -1;
    int m_freshDirFd = -1; // its folder and name, once complete
    QByteArray m_freshName;
    WriteBackRange m_freshWriteBack;
    WriteBack m_writeBack;
    std::unique_ptr<QSaveFile> m_replacement;
    // The bytes gathered for the file's next write, where the caller keeps
    // them: one system call per block made restoring large files slower
    // than reading them.
    const char *m_gathered = nullptr;
    qint64 m_gatheredLen = 0;
    bool m_committed = false; // a file has been given its name since the last sync

    Error m_error = Error::NoError;
    QString m_errorString;
    int m_systemError = 0;
};
