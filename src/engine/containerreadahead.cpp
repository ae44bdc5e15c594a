#include "containerreadahead.h"

#include "descipher.h"

#include <cstring>
#include <vector>

namespace {

// As for the sources: a bounded window, runs of about 1 MiB, and at most
// this many entries read ahead.
constexpr qint64 kWindow = 32 << 20;
constexpr int kEntriesAhead = 4096;
constexpr qint64 kRun = 1 << 20;

} // namespace

ContainerReadAhead::ContainerReadAhead(ContainerReader *reader, qint32 count,
                                       const QByteArray &dataKey)
    : m_reader(reader), m_count(count), m_dataKey(dataKey), m_queue(kWindow, kEntriesAhead),
      m_pool(std::make_unique<CipherPool>())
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
    for (qint32 i = 0; i < m_count; ++i) {
        if (!m_queue.WaitForRoom(0, 1))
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
    m_queue.Finish();
}

bool ContainerReadAhead::ReadData(int index, const EncFileEntry &entry)
{
    const qint32 blockSize = entry.blockSize();
    const qint32 blockCount = entry.blockCount();
    const qint32 remainder = entry.remainder();
    const qint64 runBlocks = qMax<qint64>(1, kRun / blockSize);
    for (qint32 block = 0; block < blockCount;) {
        if (m_skip.load() == index)
            return true;
        const qint32 blocks = qint32(qMin<qint64>(runBlocks, blockCount - block));
        const bool last = block + blocks == blockCount;
        const qint32 lastLength = last && remainder > 0 ? remainder : blockSize;
        const qint64 want = qint64(blocks - 1) * blockSize + lastLength;
        if (!m_queue.WaitForRoom(want, 0))
            return false;
        auto run = std::make_shared<AheadItem>();
        run->kind = AheadItem::Kind::Data;
        run->index = index;
        run->blockSize = blockSize;
        run->blocks = blocks;
        run->lastLength = lastLength;
        run->bytes.resize(want);
        const qint64 got = m_reader->ReadData(run->bytes.data(), want);
        if (got < want) {
            // Never a byte that was not read: only whole blocks count.
            run->blocks = qint32(got / blockSize);
            run->lastLength = blockSize;
            run->bytes.resize(qint64(run->blocks) * blockSize);
            run->faultAfter = true;
            run->errorString = m_reader->errorString();
        }
        m_queue.Push(run, 0);
        m_pool->Submit([this, run] { Decipher(run); });
        if (run->faultAfter)
            return false;
        block += blocks;
    }
    return true;
}

void ContainerReadAhead::Decipher(const std::shared_ptr<AheadItem> &item)
{
    // Deciphering clears its output first, so each block goes through a
    // buffer of its own and back.
    std::vector<char> out(size_t(item->blockSize));
    char *data = item->bytes.data();
    qint64 at = 0;
    for (qint32 b = 0; b < item->blocks; ++b) {
        const qint32 len = b + 1 == item->blocks ? item->lastLength : item->blockSize;
        DecryptBuffer(data + at, out.data(), len, m_dataKey.constData());
        std::memcpy(data + at, out.data(), size_t(len));
        at += len;
    }
    m_queue.SetReady(item.get());
}

void ContainerReadAhead::DropRun()
{
    if (m_run) {
        m_queue.ReleaseBytes(m_run->bytes.size());
        m_run.reset();
    }
}

bool ContainerReadAhead::NextEntry(EncFileEntry *entry, QByteArray *storedPath)
{
    DropRun();
    for (;;) {
        const AheadQueue::ItemPtr item = m_queue.Pop();
        if (!item) {
            m_error = ContainerReader::Error::DamagedEntry;
            m_errorString = QStringLiteral("no further entry");
            return false;
        }
        if (item->kind == AheadItem::Kind::Data) {
            // What is left of an entry passed over.
            m_queue.ReleaseBytes(item->bytes.size());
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
    if (m_run && m_taken == m_run->blocks) {
        const bool fault = m_run->faultAfter;
        const QString text = m_run->errorString;
        DropRun();
        if (fault) {
            m_error = ContainerReader::Error::ReadFailed;
            m_errorString = text;
            return false;
        }
    }
    if (!m_run) {
        m_run = m_queue.Pop();
        m_taken = 0;
        m_offset = 0;
        if (!m_run || m_run->kind != AheadItem::Kind::Data || m_run->index != m_current) {
            // Only a fault ends an entry's data early, and it comes as a run.
            m_run.reset();
            m_error = ContainerReader::Error::ReadFailed;
            m_errorString = QStringLiteral("read-ahead ended early");
            return false;
        }
        if (m_run->blocks == 0)
            return NextBlock(data, len);
    }
    *len = m_taken + 1 == m_run->blocks ? m_run->lastLength : m_run->blockSize;
    *data = m_run->bytes.constData() + m_offset;
    m_offset += *len;
    ++m_taken;
    return true;
}

void ContainerReadAhead::SkipRest()
{
    m_skip.store(m_current);
}
