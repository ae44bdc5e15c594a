#include "sizelookahead.h"

#include "threadname.h"

#include <QThread>

#include <algorithm>

namespace {

// Look-ups per chunk. A chunk costs a few lockings of the mutex, small
// against this many system calls; small chunks let the threads share even
// a folder of a few dozen files with the walk as soon as they wake.
constexpr qsizetype kChunk = 8;
// Chunks looked up beyond the one the walk reads; this bounds the work done
// ahead and the memory of a folder's results.
constexpr qsizetype kAhead = 32;
constexpr qsizetype kSlots = kAhead + 1;
// A folder with fewer look-ups than this is looked up by the walk alone:
// waking the threads would cost about as much as it saves.
constexpr qsizetype kFromCount = 4 * kChunk;
// Threads at most: a few keep ahead of the walk, which spends about half as
// long on each entry as one look-up takes.
constexpr int kMaxThreads = 3;

} // namespace

int SizeLookAhead::DefaultThreadCount()
{
    return std::min(kMaxThreads, QThread::idealThreadCount() - 1);
}

SizeLookAhead::SizeLookAhead(int threads) : m_threadCount(std::max(0, threads)) {}

SizeLookAhead::~SizeLookAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void SizeLookAhead::Register(Listing *listing)
{
    if (m_threads.empty()) {
        m_threads.reserve(size_t(m_threadCount));
        for (int i = 0; i < m_threadCount; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_listings.push_back(listing);
        wake = m_idle > 0;
    }
    if (wake)
        m_wake.notify_all();
}

void SizeLookAhead::Unregister(Listing *listing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_listings.erase(std::find(m_listings.begin(), m_listings.end(), listing));
    listing->m_waiting = true;
    m_progress.wait(lock, [listing] { return listing->m_inHand == 0; });
    listing->m_waiting = false;
}

void SizeLookAhead::Work()
{
    ThreadName::Set("tolva-stat");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Listing *listing = nullptr;
        for (auto it = m_listings.rbegin(); it != m_listings.rend(); ++it) {
            if ((*it)->Claimable()) {
                listing = *it;
                break;
            }
        }
        if (!listing) {
            if (m_closing)
                return;
            ++m_idle;
            m_wake.wait(lock);
            --m_idle;
            continue;
        }
        const qsizetype chunk = listing->m_claimed++;
        ++listing->m_inHand;
        lock.unlock();
        listing->LookUpChunk(chunk);
        lock.lock();
        listing->m_doneChunk[size_t(chunk % kSlots)] = chunk;
        --listing->m_inHand;
        if (listing->m_waiting)
            m_progress.notify_one();
    }
}

SizeLookAhead::Listing::Listing(SizeLookAhead *lookAhead, qsizetype count, LookUp lookUp)
    : m_lookAhead(lookAhead && lookAhead->m_threadCount > 0 && count >= kFromCount ? lookAhead
                                                                                   : nullptr),
      m_count(count), m_lookUp(std::move(lookUp))
{
    if (!m_lookAhead)
        return;
    m_doneChunk.assign(size_t(kSlots), -1);
    m_results.resize(size_t(kSlots * kChunk));
    m_lookAhead->Register(this);
}

SizeLookAhead::Listing::~Listing()
{
    if (m_lookAhead)
        m_lookAhead->Unregister(this);
}

qsizetype SizeLookAhead::Listing::Chunks() const
{
    return (m_count + kChunk - 1) / kChunk;
}

bool SizeLookAhead::Listing::Claimable() const
{
    return m_claimed < Chunks() && m_claimed <= m_walkChunk + kAhead;
}

SizeLookAhead::Result SizeLookAhead::Listing::Next()
{
    Q_ASSERT(m_next < m_count);
    const qsizetype index = m_next++;
    if (!m_lookAhead)
        return m_lookUp(index);
    const qsizetype chunk = index / kChunk;
    if (index % kChunk == 0)
        Enter(chunk);
    return m_results[size_t((chunk % kSlots) * kChunk + index % kChunk)];
}

void SizeLookAhead::Listing::Enter(qsizetype chunk)
{
    const size_t slot = size_t(chunk % kSlots);
    std::unique_lock<std::mutex> lock(m_lookAhead->m_mutex);
    // The chunks before are read: their slots are free, and one more chunk
    // may be begun ahead.
    m_walkChunk = chunk;
    if (m_lookAhead->m_idle > 0 && Claimable())
        m_lookAhead->m_wake.notify_one();
    for (;;) {
        if (m_claimed == chunk) {
            // No thread has begun it: waiting would be longer than looking.
            ++m_claimed;
            lock.unlock();
            LookUpChunk(chunk);
            return;
        }
        if (m_doneChunk[slot] == chunk)
            return;
        if (Claimable()) {
            // A thread has it in hand: rather than wait, the walk looks up
            // a chunk it will need later.
            const qsizetype ahead = m_claimed++;
            lock.unlock();
            LookUpChunk(ahead);
            lock.lock();
            m_doneChunk[size_t(ahead % kSlots)] = ahead;
            continue;
        }
        m_waiting = true;
        m_lookAhead->m_progress.wait(lock);
        m_waiting = false;
    }
}

void SizeLookAhead::Listing::LookUpChunk(qsizetype chunk)
{
    Result *out = m_results.data() + (chunk % kSlots) * kChunk;
    const qsizetype end = std::min(m_count, (chunk + 1) * kChunk);
    for (qsizetype i = chunk * kChunk; i < end; ++i)
        *out++ = m_lookUp(i);
}
