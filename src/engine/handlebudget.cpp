#include "handlebudget.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace {

constexpr int kLeast = 16;
constexpr int kMost = 1024;
// Up to this soft limit the handles already open are counted, one call per
// number; above it a job's share leaves thousands free.
constexpr rlim_t kCounted = 4096;

#ifdef Q_OS_UNIX
// How many handles below limit are open: a new handle gets a free number
// below the soft limit, so these are what the limit leaves no room for.
int OpenBelow(int limit)
{
    int open = 0;
    for (int fd = 0; fd < limit; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open;
}
#endif

} // namespace

int HandleBudget::ForJob()
{
#ifdef Q_OS_UNIX
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int share = int(std::clamp<rlim_t>(limit.rlim_cur / 4, kLeast, kMost));
        if (limit.rlim_cur > kCounted)
            return share;
        const int soft = int(limit.rlim_cur);
        const int free = soft - OpenBelow(soft);
        return std::max(0, std::min(share, free / 2));
    }
#endif
    return kMost;
}
