#pragma once

#include "aheadqueue.h"
#include "cipherpool.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Reads a job's source files ahead of it, in large runs and in list order,
// and has each run enciphered on a cipher pool block by block, cut as the
// job cuts them. The job takes the files and their blocks in order; a file
// that cannot be opened or read shows at the file or block where the job
// meets it. What was read ahead past a stop or a failure is dropped.
class SourceReadAhead
{
public:
    SourceReadAhead(const QStringList &paths, const QByteArray &dataKey);
    ~SourceReadAhead(); // stops reading, joins every thread, closes every file
    SourceReadAhead(const SourceReadAhead &) = delete;
    SourceReadAhead &operator=(const SourceReadAhead &) = delete;

    // The next file, opened and measured. False when it cannot be opened
    // or is no regular file; errorString() says why.
    bool OpenNext(qint64 *size);
    // The next enciphered block of the current file. False when it could
    // not be read whole.
    bool NextBlock(const char **data, qint32 *len);
    // Ends the current file once its data is taken: false when the file
    // changed while it was read (changedWhileRead()).
    bool FinishFile();

    // For a job that writes the blocks from where they lie: once it has
    // taken every block of a run, their bytes stay in place until it calls
    // the giveBack handed to keep (on any thread, before this read-ahead is
    // destroyed). By default they go back at once, and a block's bytes
    // last only until the next call.
    using Keep = std::function<void(std::function<void()> giveBack)>;
    void KeepTakenRuns(Keep keep);
    // Called on the job's thread before it waits for the read-ahead: a job
    // that keeps runs lets them go there, for the reading thread may be
    // waiting for their room in the window.
    void SetBeforeWait(std::function<void()> beforeWait);

    QString errorString() const { return m_errorString; }
    // The errno of the open or read that failed, for the user's text; 0
    // when the file was refused for what it is or what it became.
    int systemError() const { return m_systemError; }
    // Whether the block NextBlock could not give was refused by the cipher
    // rather than by the file.
    bool cipherRefused() const { return m_cipherRefused; }
    // Whether the file failed because it changed while it was read: it
    // ended before its measured size, or once read it no longer had the
    // size, times, device and inode it was opened with.
    bool changedWhileRead() const { return m_changed; }

    // Called on the reading thread once a source file is open (read = 0)
    // and after each run of it is read (read = its bytes read so far),
    // before the job is handed what was read. Replaceable so tests can
    // change a file while it is read; an empty function: nothing.
    using RunHook = std::function<void(const QString &path, qint64 read)>;
    static void SetRunHook(RunHook hook);

private:
    void ReadAll();
    bool ReadFile(int index);
    // Hands the runs read since the last batch to the cipher pool.
    void SubmitBatch();

    const QStringList m_paths;
    const QByteArray m_dataKey;
    AheadQueue m_queue;
    std::unique_ptr<CipherPool> m_pool;
    std::thread m_reader;
    // Reading side: runs read, not yet handed to the cipher pool, and for
    // each the start of its file where it is the file's last run.
    std::vector<AheadQueue::ItemPtr> m_batch;
    std::vector<AheadQueue::ItemPtr> m_batchStarts;
    qint64 m_batchBytes = 0;

    // Job side.
    std::shared_ptr<AheadItem> m_file; // the current file's start
    RunCursor m_cursor;
    std::function<void()> m_beforeWait;
    QString m_errorString;
    int m_systemError = 0;
    bool m_cipherRefused = false;
    bool m_changed = false;
};
