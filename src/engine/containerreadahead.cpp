#include "containerreadahead.h"

#include "descipher.h"
#include "threadname.h"

namespace {

// As for the sources: a bounded window, and at most this many entries
// read ahead.
constexpr int kEntriesAhead = 4096;

} // namespace

ContainerReadAhead::ContainerReadAhead(ContainerReader *reader, qint32 count,
                                       const QByteArray &dataKey)
    : m_reader(reader), m_count(count), m_dataKey(dataKey),
      m_queue(AheadQueue::kWindowBytes, kEntriesAhead), m_pool(std::make_unique<CipherPool>())
{
    m_thread = std::thread([this] { ReadAll(); });
}

ContainerReadAhead::~ContainerReadAhead()
{
    m_queue.Cancel();
    m_thread.join();
    m_pool.reset();
}

void ContainerReadAhead::ReadAll()
{
    ThreadName::Set("tolva-read");
    qint32 i = 0;
    for (; i < m_count; ++i) {
        if (!m_queue.WaitForUnits(1))
            break;
        auto start = std::make_shared<AheadItem>();
        start->kind = AheadItem::Kind::Start;
        start->index = i;
        start->ready = true;
        start->ok = m_reader->ReadEntry(&start->entry, &start->storedPath);
        if (!start->ok) {
            start->readerError = m_reader->error();
            start->errorString = m_reader->errorString();
        }
        m_queue.Push(start, 1);
        if (!start->ok)
            break; // the job stops at this entry
        // A fault inside an entry's data stops that entry only: the next
        // entry is read from its own position, as the job would, should it
        // have passed over this one.
        ReadData(i, start->entry);
    }
    if (i == m_count)
        m_bytesAfterLast = m_reader->BytesAfterEntries();
    m_queue.Finish();
}

bool ContainerReadAhead::ReadData(int index, const EncFileEntry &entry)
{
    const qint32 blockCount = entry.blockCount();
    for (qint32 block = 0; block < blockCount;) {
        if (m_skip.load() == index)
            return true;
        const AheadQueue::ItemPtr run = AheadItem::NewRun(
            index, block, blockCount, entry.blockSize(), entry.remainder(), AheadQueue::kRunBytes);
        if (!m_queue.WaitForBytes(run.get()))
            return false;
        const qint64 want = run->length();
        const qint64 got = m_reader->ReadData(run->bytes, want);
        if (got < want) {
            run->KeepWholeBlocks(got);
            run->errorString = m_reader->errorString();
        }
        // As for the sources: the run is the cipher thread's once submitted.
        const bool readFault = run->faultAfter;
        const qint32 blocks = run->blocks;
        m_queue.Push(run, 0);
        m_pool->Submit([this, run] {
            run->CipherBlocks(DecryptBuffer, m_dataKey);
            m_queue.SetReady(run.get());
        });
        if (readFault)
            return false;
        block += blocks;
    }
    return true;
}

bool ContainerReadAhead::NextEntry(EncFileEntry *entry, QByteArray *storedPath)
{
    m_cursor.Drop(&m_queue);
    for (;;) {
        const AheadQueue::ItemPtr item = m_queue.Pop();
        if (!item) {
            m_error = ContainerReader::Error::DamagedEntry;
            m_errorString = QStringLiteral("no further entry");
            return false;
        }
        if (item->kind == AheadItem::Kind::Data) {
            // What is left of an entry passed over.
            m_queue.ReleaseBytes(item.get());
            continue;
        }
        m_queue.ReleaseUnit();
        m_current = item->index;
        if (!item->ok) {
            m_error = item->readerError;
            m_errorString = item->errorString;
            return false;
        }
        *entry = item->entry;
        *storedPath = item->storedPath;
        return true;
    }
}

bool ContainerReadAhead::NextBlock(const char **data, qint32 *len)
{
    AheadQueue::ItemPtr faulted;
    switch (m_cursor.Next(&m_queue, m_current, data, len, &faulted)) {
    case RunCursor::Result::Block:
        return true;
    case RunCursor::Result::Fault:
        m_error = ContainerReader::Error::ReadFailed;
        m_cipherRefused = faulted->cipherRefused;
        m_errorString = faulted->errorString;
        return false;
    case RunCursor::Result::Ended:
        break;
    }
    m_error = ContainerReader::Error::ReadFailed;
    m_errorString = QStringLiteral("read-ahead ended early");
    return false;
}

bool ContainerReadAhead::EndsAfterLastEntry()
{
    m_cursor.Drop(&m_queue);
    // What is left of the last entry, until the reading side has finished;
    // its end makes m_bytesAfterLast visible here.
    while (const AheadQueue::ItemPtr item = m_queue.Pop())
        m_queue.ReleaseBytes(item.get());
    if (m_bytesAfterLast == 0)
        return true;
    m_error = ContainerReader::Error::DamagedEntry;
    m_errorString = QStringLiteral("%1 bytes after the last entry").arg(m_bytesAfterLast);
    return false;
}

void ContainerReadAhead::SkipRest()
{
    m_skip.store(m_current);
}
