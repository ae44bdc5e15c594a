/*
 * Gathers a file's bytes on the caller's thread into a batch of pieces, either copied into the
 * batch's store or referred to where they lie, and hands full batches to a writer thread that
 * starts on the first hand. The thread writes each batch with writev, counts what went out for
 * write-back and for the sync behind, then runs the batch's Done pieces and pops it. Popping it
 * wakes a handing thread that waits while two batches are queued. Finish hands the rest and joins
 * the thread; Discard makes the thread skip writing and runs every Done that remains. The first
 * failed write's errno is stored, and no batch is written after it.
 */
#include "writebehind.h"

#include "threadname.h"

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <climits>
#include <sys/uio.h>
#endif

namespace {

// A batch goes to the thread once it holds this much, or this many pieces.
constexpr qint64 kBatchBytes = 256 << 10;
// Pieces also close a batch: a copy merges with the copy before it, but alternating Refer calls on
// blocks that don't adjoin, 100 bytes each, hand 512 pieces at only 51200 bytes.
constexpr size_t kBatchPieces = 512;
// Batches handed and not yet written: one in hand, one waiting.
constexpr size_t kInFlight = 2;

} // namespace

WriteBehind::WriteBehind(int fd) : m_fd(fd), m_sync(fd) {}

WriteBehind::~WriteBehind()
{
    // After Finish, this finds no thread to join and no gathering pieces, so no Done runs twice.
    Discard();
}

int WriteBehind::error() const
{
    return m_error.load(std::memory_order_acquire);
}

bool WriteBehind::Copy(const char *data, qint64 len)
{
    if (error())
        return false;
    if (len <= 0)
        return true;
    Batch &b = m_gathering;
    // at is the offset where the bytes land in the store. A copy that follows the last copied
    // piece directly extends that piece; a Refer or Done piece in between (at -1) starts a new
    // one.
    const qint64 at = b.store.size();
    b.store.append(data, len);
    if (!b.pieces.empty() && b.pieces.back().at >= 0 &&
        b.pieces.back().at + b.pieces.back().len == at)
        b.pieces.back().len += len;
    else
        b.pieces.push_back(Piece{nullptr, at, len, {}});
    b.bytes += len;
    return HandIfFull();
}

// Nothing is copied: the pointer goes into the piece and is read by WriteBatch on the writer
// thread.
bool WriteBehind::Refer(const char *data, qint64 len)
{
    if (error())
        return false;
    if (len <= 0)
        return true;
    Batch &b = m_gathering;
    // The blocks of a run lie back to back: one piece for all of them.
    if (!b.pieces.empty() && b.pieces.back().data &&
        b.pieces.back().data + b.pieces.back().len == data)
        b.pieces.back().len += len;
    else
        b.pieces.push_back(Piece{data, -1, len, {}});
    b.bytes += len;
    return HandIfFull();
}

void WriteBehind::WhenWritten(Done done)
{
    // A Done is a zero-length piece in the gathering batch, so it runs after the bytes gathered
    // before it in that batch. It does not call HandIfFull itself, but it counts toward
    // kBatchPieces at the next Copy or Refer.
    m_gathering.pieces.push_back(Piece{nullptr, -1, 0, std::move(done)});
}

bool WriteBehind::HandIfFull()
{
    // A single call is never split: 300 KiB copied at once passes 256 KiB and goes as one batch.
    if (m_gathering.bytes < kBatchBytes && m_gathering.pieces.size() < kBatchPieces)
        return true;
    return Hand();
}

bool WriteBehind::Hand()
{
    // Nothing gathered means no hand and no thread start, but a stored failure is still reported.
    if (m_gathering.pieces.empty())
        return !error();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The thread starts lazily, under the mutex, on the first non-empty hand.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Work(); });
        // A slow disk: whoever hands the bytes waits rather than gather
        // without end.
        m_roomWake.wait(lock, [this] { return m_batches.size() < kInFlight; });
        m_batches.push_back(std::move(m_gathering));
    }
    m_wake.notify_one();
    // Only the handing thread touches m_gathering, so it is reset outside the lock.
    m_gathering = Batch();
    return !error();
}

int WriteBehind::Finish()
{
    // Whatever was still gathering is handed first. The thread returns only once the queue is
    // empty, so every batch is written before the join.
    Hand();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    // If nothing was ever handed, there is no thread to wait for.
    if (m_thread.joinable())
        m_thread.join();
    // The sync behind finishes after the writer thread is gone, so every byte passed to Written
    // has been counted.
    const int syncError = m_sync.Finish();
    // A write error takes precedence over a sync error.
    return error() ? error() : syncError;
}

void WriteBehind::Discard()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // With this set, the batch in hand still finishes its write. Each later batch is taken off
        // the queue with only its Dones run.
        m_discarding = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // The gathering batch was never handed, so its Dones run here, on the caller's thread.
    RunDone(&m_gathering);
    m_gathering = Batch();
    m_sync.Cancel();
}

void WriteBehind::RunDone(Batch *batch)
{
    for (Piece &piece : batch->pieces) {
        if (piece.done)
            piece.done();
    }
}

void WriteBehind::Work()
{
    ThreadName::Set("tolva-write");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_batches.empty() || m_finishing || m_discarding; });
        // Once finishing or discarding, the thread returns only when the queue is empty.
        if (m_batches.empty())
            return;
        // The front stays in place while it is written: batches are only
        // added behind it.
        Batch &batch = m_batches.front();
        // Read under the lock. After a failure, later batches are not written, but their Dones
        // still run.
        const bool write = !m_discarding && !error();
        lock.unlock();
        if (write && !WriteBatch(batch)) {
            // errno is read right after WriteBatch; a 0 becomes EIO, so a failure never leaves
            // error() at 0.
            const int failed = errno;
            m_error.store(failed ? failed : EIO, std::memory_order_release);
        }
        RunDone(&batch);
        lock.lock();
        // The batch is popped only after its Dones ran, so a waiting Hand gets room only for a
        // batch that is fully done.
        m_batches.pop_front();
        m_roomWake.notify_one();
    }
}

bool WriteBehind::WriteBatch(const Batch &batch)
{
#ifdef Q_OS_UNIX
    std::vector<iovec> iov;
    iov.reserve(batch.pieces.size());
    for (const Piece &piece : batch.pieces) {
        if (piece.len == 0)
            continue;
        // Copied bytes are addressed into the store only here, because the store's buffer may move
        // while it grows.
        const char *data = piece.data ? piece.data : batch.store.constData() + piece.at;
        iov.push_back(iovec{const_cast<char *>(data), size_t(piece.len)});
    }
    size_t next = 0;
    while (next < iov.size()) {
        // writev takes at most IOV_MAX vectors per call: 1500 vectors with an IOV_MAX of 1024 go
        // as 1024, then 476.
        const int count = int(std::min<size_t>(iov.size() - next, IOV_MAX));
        const ssize_t n = ::writev(m_fd, iov.data() + next, count);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would repeat forever, so it is treated as EIO.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        // Each successful write is counted on this thread, which alone uses m_writeBack and
        // m_sync.
        m_writeBack.Written(m_fd, n);
        m_sync.Written(n);
        // Past what went out, whole pieces first, then into the next one.
        size_t left = size_t(n);
        // For vectors of 100 and 200 bytes and n = 150, the first is passed (left 50), and the
        // second then starts 50 bytes in, with 150 left.
        while (left > 0 && next < iov.size() && left >= iov[next].iov_len) {
            left -= iov[next].iov_len;
            ++next;
        }
        if (left > 0 && next < iov.size()) {
            iov[next].iov_base = static_cast<char *>(iov[next].iov_base) + left;
            iov[next].iov_len -= left;
        }
    }
    return true;
#else
    Q_UNUSED(batch);
    // With no write path, every batch fails with ENOSYS, which becomes the stored error.
    errno = ENOSYS;
    return false;
#endif
}
