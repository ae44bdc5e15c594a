#include "aheadqueue.h"

AheadQueue::AheadQueue(qint64 byteLimit, int unitLimit)
    : m_byteLimit(byteLimit), m_unitLimit(unitLimit)
{
}

bool AheadQueue::WaitForRoom(qint64 bytes, int units)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readerWake.wait(lock, [&] {
        return m_cancelled ||
               ((m_bytes == 0 || m_bytes + bytes <= m_byteLimit) && m_units + units <= m_unitLimit);
    });
    return !m_cancelled;
}

void AheadQueue::Push(const ItemPtr &item, int units)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes += item->bytes.size();
        m_units += units;
        m_items.push_back(item);
    }
    m_jobWake.notify_one();
}

void AheadQueue::SetReady(AheadItem *item)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        item->ready = true;
    }
    m_jobWake.notify_one();
}

void AheadQueue::Finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_jobWake.notify_one();
}

bool AheadQueue::Cancelled() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

AheadQueue::ItemPtr AheadQueue::Pop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobWake.wait(lock, [&] {
        return m_cancelled || (!m_items.empty() && m_items.front()->ready) ||
               (m_items.empty() && m_finished);
    });
    if (m_cancelled || m_items.empty())
        return nullptr;
    ItemPtr item = m_items.front();
    m_items.pop_front();
    return item;
}

void AheadQueue::ReleaseBytes(qint64 bytes)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes -= bytes;
    }
    m_readerWake.notify_one();
}

void AheadQueue::ReleaseUnit()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        --m_units;
    }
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
    items.swap(m_items);
    m_bytes = 0;
    return items;
}
