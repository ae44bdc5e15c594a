#pragma once

#include <QtGlobal>

#include <deque>

// The bytes of the runs a read-ahead holds in its window: one buffer for
// the whole job, taken in order and given back as the job is done with each
// run. Its pages are touched once: where the system makes a first touch
// expensive, a fresh allocation per run cost more than reading the run.
// Not thread-safe; its owner locks.
class RunArena
{
public:
    explicit RunArena(qint64 capacity);
    ~RunArena();
    RunArena(const RunArena &) = delete;
    RunArena &operator=(const RunArena &) = delete;

    qint64 capacity() const { return m_capacity; }
    // len (> 0, at most the capacity) contiguous bytes, or null when they
    // do not fit now.
    char *Take(qint64 len);
    // Gives back a slice that Take returned, in any order.
    void Give(const char *slice);

private:
    struct Slice
    {
        qint64 at;
        qint64 len;
        bool given;
    };

    char *m_buffer = nullptr;
    void *m_mapping = nullptr; // what the system mapped, where m_buffer lies
    qint64 m_mapped = 0;
    const qint64 m_capacity;
    std::deque<Slice> m_slices; // in the order taken
    qint64 m_head = 0;          // where the next slice starts
};
