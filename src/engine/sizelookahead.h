#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Looks up the sizes of a folder's files ahead of the walk, on a few threads
// of its own. Each look-up is one system call of a fixed cost, and in a
// folder of many small files those calls are most of the walk's time; they
// are independent and only read, so they can be made while the walk is
// still announcing and taking the entries before them. The walk takes every
// result itself, in its order, where it used to make the call: what was
// looked up ahead of a stop is dropped unseen.
//
// A folder's look-ups go in small chunks, and only a bounded window of them
// beyond the one the walk reads is looked up ahead. A chunk that no thread
// has begun when the walk needs it is looked up by the walk itself; while a
// thread still has it in hand, the walk looks up a later one rather than
// wait. Folders too small for this to pay are looked up by the walk alone,
// as they come.
class SizeLookAhead
{
public:
    // What one look-up found: the size, or the errno of its failure.
    struct Result
    {
        qint64 size = 0;
        int error = 0;
    };
    // Makes look-up number index of a folder; called on any of the threads.
    using LookUp = std::function<Result(qsizetype index)>;

    // No thread starts before a folder large enough needs them. threads <= 0
    // makes every look-up on the walk's own thread.
    explicit SizeLookAhead(int threads = DefaultThreadCount());
    ~SizeLookAhead(); // joins the threads; no folder may still be walked
    SizeLookAhead(const SizeLookAhead &) = delete;
    SizeLookAhead &operator=(const SizeLookAhead &) = delete;

    static int DefaultThreadCount();

    // The look-ups of one folder, taken by the walk one after the other.
    // Folders nest as the walk descends; the threads serve the innermost
    // first, which the walk reads now.
    class Listing
    {
    public:
        // count look-ups made by lookUp; lookAhead may be null.
        Listing(SizeLookAhead *lookAhead, qsizetype count, LookUp lookUp);
        // Waits for the look-ups in hand, which may use what lookUp refers
        // to; those not begun are never made.
        ~Listing();
        Listing(const Listing &) = delete;
        Listing &operator=(const Listing &) = delete;

        // The result of the next look-up, 0, 1, 2, ... up to count - 1.
        Result Next();

    private:
        friend class SizeLookAhead;

        qsizetype Chunks() const;
        // Whether a thread may begin the next chunk: one is left and its slot
        // is free.
        bool Claimable() const;
        // Waits for the chunk the walk is to read, or looks it up itself.
        void Enter(qsizetype chunk);
        void LookUpChunk(qsizetype chunk);

        SizeLookAhead *m_lookAhead; // null: the walk makes every look-up
        const qsizetype m_count;
        const LookUp m_lookUp;
        qsizetype m_next = 0; // the walk's next look-up

        // Guarded by the look-ahead's mutex.
        qsizetype m_claimed = 0;            // chunks begun, by the threads or the walk
        qsizetype m_walkChunk = 0;          // the chunk the walk reads
        int m_inHand = 0;                   // chunks the threads are looking up
        bool m_waiting = false;             // the walk waits for this listing
        std::vector<qsizetype> m_doneChunk; // per slot: the chunk whose results it holds

        // The results of the chunks in their slots, kChunk each. A slot is
        // written only by the one who claimed its chunk, and read by the walk
        // only after that chunk was marked done under the mutex.
        std::vector<Result> m_results;
    };

private:
    void Work();
    void Register(Listing *listing);
    void Unregister(Listing *listing);

    const int m_threadCount;
    std::mutex m_mutex;
    std::condition_variable m_wake;     // the threads wait here for chunks
    std::condition_variable m_progress; // the walk waits here for the threads
    std::vector<Listing *> m_listings;  // being walked, the innermost last
    std::vector<std::thread> m_threads;
    int m_idle = 0; // threads waiting for chunks
    bool m_closing = false;
};
