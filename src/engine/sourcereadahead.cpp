#include "sourcereadahead.h"

#include "descipher.h"
#include "deviceio.h"
#include "handlebudget.h"
#include "threadname.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At most this many files are open ahead of the job, and at most half the
// job's handles.
constexpr int kFilesAhead = 64;
// Runs go to the cipher pool in batches of about this many bytes.
constexpr qint64 kBatchBytes = 128 << 10;

int FilesAhead()
{
    return std::max(1, std::min(kFilesAhead, HandleBudget::ForJob() / 2));
}

// Reads until len bytes have arrived, the file ends or fails.
qint64 ReadFully(int fd, char *buf, qint64 len, int *error)
{
    qint64 got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, buf + got, size_t(len - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

SourceReadAhead::RunHook &RunHookInForce()
{
    static SourceReadAhead::RunHook hook;
    return hook;
}

void RunHookAt(const QString &path, qint64 read)
{
    if (const SourceReadAhead::RunHook &hook = RunHookInForce())
        hook(path, read);
}

AheadItem::SourceStamp StampOf(const struct stat &st)
{
    AheadItem::SourceStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modified = qint64(st.st_mtim.tv_sec);
    stamp.modifiedNs = qint64(st.st_mtim.tv_nsec);
    stamp.changed = qint64(st.st_ctim.tv_sec);
    stamp.changedNs = qint64(st.st_ctim.tv_nsec);
    return stamp;
}

const char kChanged[] = "file changed as it was read";

// As tar does: a file is stored only when, once read, its path still names
// the file that was opened (device and inode) and that file has the size,
// modification time and status-change time it had then. Otherwise what was
// read may mix old bytes and new, or be another file's, and is not stored
// as if it were the file. One look through the path covers both: it gives
// the open file's own times when it still names that file.
bool StillAsOpened(const QString &path, const AheadItem::SourceStamp &stamp)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && StampOf(st) == stamp;
}

} // namespace

using DeviceIo::ErrnoText;

void SourceReadAhead::SetRunHook(RunHook hook)
{
    RunHookInForce() = std::move(hook);
}

SourceReadAhead::SourceReadAhead(const QStringList &paths, const QByteArray &dataKey)
    : m_paths(paths), m_dataKey(dataKey), m_queue(AheadQueue::kWindowBytes, FilesAhead()),
      m_pool(std::make_unique<CipherPool>())
{
    m_reader = std::thread([this] { ReadAll(); });
}

SourceReadAhead::~SourceReadAhead()
{
    m_queue.Cancel();
    m_reader.join();
    // Work in hand finishes before its items go.
    m_pool.reset();
    // Files opened ahead that the job never finished.
    for (const AheadQueue::ItemPtr &item : m_queue.Drain()) {
        if (item->kind == AheadItem::Kind::Start && item->fd >= 0)
            ::close(item->fd);
    }
    if (m_file && m_file->fd >= 0)
        ::close(m_file->fd);
}

void SourceReadAhead::ReadAll()
{
    ThreadName::Set("tolva-read");
    for (int i = 0; i < m_paths.size(); ++i) {
        if (!ReadFile(i))
            break;
    }
    // A run that faulted is met by the job once it is ready, like any other.
    SubmitBatch();
    m_queue.Finish();
}

void SourceReadAhead::SubmitBatch()
{
    if (m_batch.empty())
        return;
    m_pool->Submit([this, batch = std::move(m_batch), starts = std::move(m_batchStarts)] {
        for (size_t i = 0; i < batch.size(); ++i) {
            // A file's last run: the end of its read is looked at here,
            // after the reading thread is done with the file and before the
            // job can have the run, and not on the reading thread, which
            // has the next file to open.
            if (const AheadQueue::ItemPtr &start = starts.at(i))
                batch[i]->changedOnceRead = !StillAsOpened(m_paths.at(start->index), start->stamp);
            batch[i]->CipherBlocks(EncryptBuffer, m_dataKey);
        }
        m_queue.SetReady(batch);
    });
    m_batch.clear();
    m_batchStarts.clear();
    m_batchBytes = 0;
}

bool SourceReadAhead::ReadFile(int index)
{
    // Whatever waits for the cipher goes to it before this thread waits for
    // the job: the job may be waiting for just those runs.
    const AheadQueue::BeforeWait submit = [this] { SubmitBatch(); };
    if (!m_queue.WaitForUnits(1, submit))
        return false;
    auto start = std::make_shared<AheadItem>();
    start->kind = AheadItem::Kind::Start;
    start->index = index;
    start->ready = true;
    // Not blocking on a FIFO or a device; only regular files are read.
    const int fd =
        ::open(QFile::encodeName(m_paths.at(index)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        start->ok = false;
        start->error = errno;
    } else if (::fstat(fd, &st) != 0) {
        start->ok = false;
        start->error = errno;
        ::close(fd);
    } else if (!S_ISREG(st.st_mode) || st.st_size > std::numeric_limits<quint32>::max()) {
        start->ok = false;
        start->errorString = S_ISREG(st.st_mode) ? QStringLiteral("file too large")
                                                 : QStringLiteral("not a regular file");
        ::close(fd);
    } else {
        // Reads block again. No other flag that F_SETFL changes was opened
        // with, so one call without asking for them first.
        ::fcntl(fd, F_SETFL, 0);
        start->fd = fd;
        start->size = st.st_size;
        start->stamp = StampOf(st);
        RunHookAt(m_paths.at(index), 0);
        // An empty file is read once it is open.
        if (st.st_size == 0)
            start->changedOnceRead = !StillAsOpened(m_paths.at(index), start->stamp);
    }
    m_queue.Push(start, 1);
    if (!start->ok)
        return false; // the job fails at this file

    const EncFileEntry::Blocks layout = EncFileEntry::BlocksFor(quint64(start->size));
    qint64 read = 0;
    for (qint32 block = 0; block < layout.blockCount;) {
        const AheadQueue::ItemPtr run =
            AheadItem::NewRun(index, block, layout.blockCount, layout.blockSize, layout.remainder,
                              AheadQueue::kRunBytes);
        if (!m_queue.WaitForBytes(run.get(), submit))
            return false;
        const qint64 want = run->length();
        int error = 0;
        const qint64 got = ReadFully(fd, run->bytes, want, &error);
        if (got < want) {
            run->KeepWholeBlocks(got);
            run->error = error;
        }
        read += got;
        RunHookAt(m_paths.at(index), read);
        // Taken before the run goes to a cipher thread, which shortens a
        // run whose blocks it refuses: from here on the run is the cipher
        // thread's until it is ready.
        const bool readFault = run->faultAfter;
        const qint32 blocks = run->blocks;
        const bool last = !readFault && block + blocks == layout.blockCount;
        m_queue.Push(run, 0);
        // Small runs go to the cipher several at a time: one task and one
        // wake-up of a cipher thread and of the job for the lot.
        m_batch.push_back(run);
        m_batchStarts.push_back(last ? start : nullptr);
        m_batchBytes += run->length();
        if (m_batchBytes >= kBatchBytes)
            SubmitBatch();
        if (readFault)
            return false;
        block += blocks;
    }
    return true;
}

void SourceReadAhead::KeepTakenRuns(Keep keep)
{
    m_cursor.SetKeep([keep = std::move(keep)](AheadQueue *queue, const AheadQueue::ItemPtr &run) {
        keep([queue, run] { queue->ReleaseBytes(run.get()); });
    });
}

void SourceReadAhead::SetBeforeWait(std::function<void()> beforeWait)
{
    m_beforeWait = beforeWait;
    m_cursor.SetBeforeWait(std::move(beforeWait));
}

bool SourceReadAhead::OpenNext(qint64 *size)
{
    m_cursor.Drop(&m_queue);
    const AheadQueue::ItemPtr item = m_queue.Pop(m_beforeWait);
    if (!item || item->kind != AheadItem::Kind::Start) {
        m_errorString = QStringLiteral("read-ahead ended early");
        return false;
    }
    m_file = item;
    if (!item->ok) {
        m_systemError = item->error;
        m_errorString = item->errorString.isEmpty() ? ErrnoText(item->error) : item->errorString;
        return false;
    }
    *size = item->size;
    return true;
}

bool SourceReadAhead::NextBlock(const char **data, qint32 *len)
{
    AheadQueue::ItemPtr faulted;
    switch (m_cursor.Next(&m_queue, m_file ? m_file->index : -1, data, len, &faulted)) {
    case RunCursor::Result::Block:
        return true;
    case RunCursor::Result::Fault:
        m_cipherRefused = faulted->cipherRefused;
        m_systemError = m_cipherRefused ? 0 : faulted->error;
        // A regular file that ends before the size it was opened with was
        // cut while it was read.
        m_changed = !m_cipherRefused && faulted->error == 0;
        if (m_cipherRefused)
            m_errorString = faulted->errorString;
        else
            m_errorString = m_changed ? QString::fromLatin1(kChanged) : ErrnoText(faulted->error);
        return false;
    case RunCursor::Result::Ended:
        break;
    }
    m_errorString = QStringLiteral("read-ahead ended early");
    return false;
}

bool SourceReadAhead::FinishFile()
{
    if (!m_file)
        return false;
    // Looked at through its path once read, before its last run came to
    // the job; and up to its last block, which goes into the container
    // after this, the open file itself must not have changed either.
    const AheadItem *last = m_file->size == 0 ? m_file.get() : m_cursor.run();
    struct stat st;
    const bool same = last && !last->changedOnceRead && ::fstat(m_file->fd, &st) == 0 &&
                      StampOf(st) == m_file->stamp;
    ::close(m_file->fd);
    m_file->fd = -1;
    m_file.reset();
    m_queue.ReleaseUnit();
    if (!same) {
        m_changed = true;
        m_errorString = QString::fromLatin1(kChanged);
    }
    return same;
}
