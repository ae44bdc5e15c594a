#include "runarena.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Large pages, where the system has them, make the first touch of the
// buffer a few faults instead of one per 4 KiB.
constexpr qint64 kLargePage = 2 << 20;
#endif

} // namespace

RunArena::RunArena(qint64 capacity) : m_capacity(capacity)
{
#ifdef Q_OS_LINUX
    m_mapped = capacity + kLargePage;
    m_mapping = ::mmap(nullptr, size_t(m_mapped), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping != MAP_FAILED) {
        const quintptr aligned =
            (quintptr(m_mapping) + quintptr(kLargePage) - 1) & ~quintptr(kLargePage - 1);
        m_buffer = reinterpret_cast<char *>(aligned);
#ifdef MADV_HUGEPAGE
        ::madvise(m_buffer, size_t(capacity), MADV_HUGEPAGE);
#endif
        return;
    }
    m_mapping = nullptr;
#endif
    m_buffer = new char[size_t(capacity)];
}

RunArena::~RunArena()
{
#ifdef Q_OS_LINUX
    if (m_mapping) {
        ::munmap(m_mapping, size_t(m_mapped));
        return;
    }
#endif
    delete[] m_buffer;
}

char *RunArena::Take(qint64 len)
{
    if (len <= 0 || len > m_capacity)
        return nullptr;
    qint64 at = 0;
    if (!m_slices.empty()) {
        const qint64 tail = m_slices.front().at;
        if (m_head > tail) {
            // The slices lie in [tail, head): room at the end, or else at
            // the start.
            if (m_capacity - m_head >= len)
                at = m_head;
            else if (tail >= len)
                at = 0;
            else
                return nullptr;
        } else {
            // Wrapped: the room is [head, tail).
            if (tail - m_head < len)
                return nullptr;
            at = m_head;
        }
    }
    m_slices.push_back(Slice{at, len, false});
    m_head = at + len;
    return m_buffer + at;
}

void RunArena::Give(const char *slice)
{
    const qint64 at = slice - m_buffer;
    for (Slice &s : m_slices) {
        if (s.at == at && !s.given) {
            s.given = true;
            break;
        }
    }
    while (!m_slices.empty() && m_slices.front().given)
        m_slices.pop_front();
    if (m_slices.empty())
        m_head = 0;
}
