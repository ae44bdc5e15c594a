/*
 * A bounded read-ahead queue passes runs of blocks from a reader to a job over one mutex that
 * guards the item deque, the unit count and the wait flags. The reader reserves units with
 * WaitForUnits and arena bytes with WaitForBytes, fills an AheadItem, then calls Push and
 * SetReady. The job Pops items in push order, but only once the front item is ready. It hands
 * bytes and units back with ReleaseBytes and ReleaseUnit, which wake a waiting reader. Cancel
 * wakes both sides. RunCursor feeds the job one block at a time and reports a faulted run only
 * after its good blocks.
 */
#include "aheadqueue.h"

#include <algorithm>
#include <cerrno>

std::shared_ptr<AheadItem> AheadItem::NewRun(int index, qint32 first, qint32 blockCount,
                                             qint32 blockSize, qint32 remainder, qint64 runBytes)
{
    // A run holds at least one block even when runBytes is below blockSize: 100000 bytes over
    // 65536-byte blocks gives 1.
    const qint64 runBlocks = qMax<qint64>(1, runBytes / blockSize);
    auto run = std::make_shared<AheadItem>();
    run->kind = Kind::Data;
    run->index = index;
    run->blockSize = blockSize;
    // Clipped to the blocks still left. With blockCount 5, first 3 and runBlocks 4, this gives 2
    // blocks, and 3+2 == 5 marks the run as last.
    run->blocks = qint32(qMin<qint64>(runBlocks, blockCount - first));
    const bool last = first + run->blocks == blockCount;
    // Only the file's final run can end short. A remainder of 0 means the file is made of whole
    // blocks.
    run->lastLength = last && remainder > 0 ? remainder : blockSize;
    return run;
}

void AheadItem::KeepWholeBlocks(qint64 got)
{
    // Never a byte that was not read: the job meets the fault at the next
    // block.
    blocks = qint32(got / blockSize);
    lastLength = blockSize;
    faultAfter = true;
}

void AheadItem::CipherBlocks(bool (*cipher)(const char *, char *, int, const char *),
                             const QByteArray &key)
{
    qint64 at = 0;
    for (qint32 b = 0; b < blocks; ++b) {
        const qint32 len = blockLength(b);
        // Ciphers in place. On refusal, blocks = b keeps only the blocks already done.
        if (!cipher(bytes + at, bytes + at, len, key.constData())) {
            // Nothing the cipher refused is handed on as if it were done.
            blocks = b;
            lastLength = blockSize;
            faultAfter = true;
            cipherRefused = true;
            errorString = QStringLiteral("the cipher refused its key");
            return;
        }
        at += len;
    }
}

AheadQueue::AheadQueue(qint64 byteLimit, int unitLimit) : m_arena(byteLimit), m_unitLimit(unitLimit)
{
}

bool AheadQueue::WaitForUnits(int units, const BeforeWait &beforeWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Fast path: there is no wait when cancelled or when the units already fit.
    if (m_cancelled || m_units + units <= m_unitLimit)
        return !m_cancelled;
    if (beforeWait) {
        // beforeWait runs unlocked so it can call back into this queue without deadlocking on the
        // non-recursive mutex.
        lock.unlock();
        beforeWait();
        lock.lock();
    }
    // Waits for a quarter of the limit to free up, not just the units asked for. With a limit of
    // 16 and 1 unit, it waits until at most 12 are in use. The cap at the limit keeps an oversized
    // request satisfiable once all units are released.
    const int free = std::min(m_unitLimit, std::max(units, m_unitLimit / 4));
    // ReleaseUnit reads this margin to decide whether a notify is worth it.
    m_readerWaitsForUnits = free;
    m_readerWake.wait(lock, [&] { return m_cancelled || m_units + free <= m_unitLimit; });
    m_readerWaitsForUnits = 0;
    return !m_cancelled;
}

bool AheadQueue::WaitForBytes(AheadItem *run, const BeforeWait &beforeWait)
{
    const qint64 len = run->length();
    // Checked before locking, because no amount of waiting could free more than the arena's
    // capacity.
    if (len > m_arena.capacity()) {
        // No block of a container the reader accepts comes near the window;
        // the job fails at this one rather than wait for ever.
        run->errorString = QStringLiteral("a run of %1 bytes does not fit the read-ahead's "
                                          "window of %2")
                               .arg(len)
                               .arg(m_arena.capacity());
        run->KeepWholeBlocks(0);
        run->error = EFBIG;
        return !Cancelled();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate retries Take on each wake-up, so it both allocates and reports success.
    const auto taken = [&] {
        if (m_cancelled)
            return true;
        run->bytes = m_arena.Take(len);
        return run->bytes != nullptr;
    };
    if (taken())
        return !m_cancelled;
    if (beforeWait) {
        lock.unlock();
        beforeWait();
        lock.lock();
    }
    // Tells ReleaseBytes that a notify is needed.
    m_readerWaitsForBytes = true;
    m_readerWake.wait(lock, taken);
    m_readerWaitsForBytes = false;
    return !m_cancelled;
}

bool AheadQueue::JobCanGoOn() const
{
    // Called under the lock. An item pushed behind a front that is not ready wakes nobody.
    return m_jobWaits && !m_items.empty() && m_items.front()->ready;
}

void AheadQueue::Push(const ItemPtr &item, int units)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_units += units;
        m_items.push_back(item);
        wake = JobCanGoOn();
    }
    // Notifies after the lock is released, so the woken job does not block on it at once.
    if (wake)
        m_jobWake.notify_one();
}

void AheadQueue::SetReady(AheadItem *item)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        item->ready = true;
        wake = JobCanGoOn();
    }
    if (wake)
        m_jobWake.notify_one();
}

void AheadQueue::SetReady(const std::vector<ItemPtr> &items)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const ItemPtr &item : items)
            item->ready = true;
        wake = JobCanGoOn();
    }
    if (wake)
        m_jobWake.notify_one();
}

void AheadQueue::Finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    // Lets a Pop on an empty queue return null instead of waiting.
    m_jobWake.notify_one();
}

bool AheadQueue::Cancelled() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

AheadQueue::ItemPtr AheadQueue::Pop(const BeforeWait &beforeWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto canGoOn = [&] {
        return m_cancelled || (!m_items.empty() && m_items.front()->ready) ||
               (m_items.empty() && m_finished);
    };
    if (!canGoOn() && beforeWait) {
        lock.unlock();
        beforeWait();
        lock.lock();
    }
    if (!canGoOn()) {
        m_jobWaits = true;
        m_jobWake.wait(lock, canGoOn);
        m_jobWaits = false;
    }
    // After Cancel, this returns null even when items remain; Drain hands those back.
    if (m_cancelled || m_items.empty())
        return nullptr;
    ItemPtr item = m_items.front();
    m_items.pop_front();
    return item;
}

void AheadQueue::ReleaseBytes(AheadItem *run)
{
    // A run refused for size never took arena bytes.
    if (!run->bytes)
        return;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_arena.Give(run->bytes);
        run->bytes = nullptr;
        wake = m_readerWaitsForBytes;
    }
    if (wake)
        m_readerWake.notify_one();
}

void AheadQueue::ReleaseUnit()
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        --m_units;
        // Wakes the reader only once the margin it waits for is met.
        wake = m_readerWaitsForUnits > 0 && m_units + m_readerWaitsForUnits <= m_unitLimit;
    }
    if (wake)
        m_readerWake.notify_one();
}

void AheadQueue::Cancel()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_readerWake.notify_all();
    m_jobWake.notify_all();
}

std::deque<AheadQueue::ItemPtr> AheadQueue::Drain()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<ItemPtr> items;
    // Swapping leaves the queue empty; m_units is left unchanged.
    items.swap(m_items);
    return items;
}

RunCursor::Result RunCursor::Next(AheadQueue *queue, int index, const char **data, qint32 *len,
                                  AheadQueue::ItemPtr *faulted)
{
    for (;;) {
        // A used-up run is dropped before the fault check, so its bytes return to the arena first.
        if (m_run && m_taken == m_run->blocks) {
            const AheadQueue::ItemPtr done = m_run;
            Drop(queue);
            if (done->faultAfter) {
                *faulted = done;
                return Result::Fault;
            }
        }
        if (m_run)
            break;
        m_run = queue->Pop(m_beforeWait);
        m_taken = 0;
        m_offset = 0;
        // A non-data item or another index means this item's data is over.
        if (!m_run || m_run->kind != AheadItem::Kind::Data || m_run->index != index) {
            // Only a fault ends an item's data early, and it comes as a run.
            m_run.reset();
            return Result::Ended;
        }
    }
    *len = m_run->blockLength(m_taken);
    *data = m_run->bytes + m_offset;
    m_offset += *len;
    ++m_taken;
    return Result::Block;
}

void RunCursor::Drop(AheadQueue *queue)
{
    if (!m_run)
        return;
    // m_keep takes over the run instead of handing its bytes back.
    if (m_keep)
        m_keep(queue, m_run);
    else
        queue->ReleaseBytes(m_run.get());
    m_run.reset();
}
