#pragma once

// Shared by the whole-program benchmarks: timing, child processes with their
// peak memory, generated data, and the rows of the summary table that
// scripts/bench.sh gathers from every benchmark's output.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of the calling thread: what a single-threaded loop costs, much
// less disturbed by other work on the machine than the wall clock.
inline double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One line of the summary table: the work, what it is compared with in the
// same run, the figures of both, the ratio, the target and whether it holds.
// An empty target prints "-" and no verdict.
inline void Row(const char *work, const char *comparedWith, const QString &figures,
                const QString &ratio, const QString &target, const char *verdict)
{
    // "|" separates the cells: none may hold one.
    Q_ASSERT(!QByteArray(work).contains('|') && !QByteArray(comparedWith).contains('|') &&
             !figures.contains(QLatin1Char('|')));
    std::printf("TABLE|%s|%s|%s|%s|%s|%s\n", work, comparedWith, figures.toUtf8().constData(),
                ratio.toUtf8().constData(), target.isEmpty() ? "-" : target.toUtf8().constData(),
                target.isEmpty() ? "-" : verdict);
    std::fflush(stdout);
}

// A speed row: speedRatio is how many times as fast the work is as the thing
// it is compared with (above 1: faster). A target of 0 or less sets none.
inline void TableRow(const char *work, const char *comparedWith, const QString &figures,
                     double speedRatio, double target)
{
    Row(work, comparedWith, figures, QString::asprintf("%.2fx as fast", speedRatio),
        target > 0 ? QString::asprintf(">= %.2fx", target) : QString(),
        speedRatio >= target ? "met" : "NOT MET");
}

// A time row: timeRatio is the work's time over the other's (below 1: faster).
inline void TimeRatioRow(const char *work, const char *comparedWith, const QString &figures,
                         double timeRatio, double maxRatio)
{
    Row(work, comparedWith, figures, QString::asprintf("%.2fx the time", timeRatio),
        QString::asprintf("<= %.2fx the time", maxRatio),
        timeRatio <= maxRatio ? "met" : "NOT MET");
}

// A row with a limit in seconds and nothing to compare with.
inline void SecondsRow(const char *work, const QString &figures, double seconds, double maxSeconds)
{
    Row(work, "-", figures, QString::asprintf("%.3f s", seconds),
        QString::asprintf("<= %.2f s", maxSeconds), seconds <= maxSeconds ? "met" : "NOT MET");
}

// A memory row: the peak of the large run may exceed the small one's by at
// most allowedMiB.
inline void MemoryRow(const char *work, double smallMiB, double largeMiB, double allowedMiB)
{
    const double diff = largeMiB - smallMiB;
    Row(work, "peak RSS, 100 MiB vs 1 GiB of data",
        QString::asprintf("%.1f MiB vs %.1f MiB", smallMiB, largeMiB),
        QString::asprintf("%+.1f MiB", diff), QString::asprintf("<= +%.0f MiB (flat)", allowedMiB),
        diff <= allowedMiB ? "met" : "NOT MET");
}

// Figures of a timed run over bytes of data: "name 123.4 MB/s (1.234 s)".
inline QString Throughput(const char *name, qint64 bytes, double seconds)
{
    return QString::asprintf("%s %.1f MB/s (%.3f s)", name, double(bytes) / 1e6 / seconds, seconds);
}

inline int Rounds()
{
    const int rounds = qEnvironmentVariableIntValue("TOLVA_BENCH_ROUNDS");
    return rounds > 0 ? rounds : 3;
}

// The peak resident set of this process (VmHWM), in KiB; the children
// whose memory is measured print it as their last line.
inline long OwnPeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline void PrintOwnPeak()
{
    std::printf("PEAK_KIB %ld\n", OwnPeakKiB());
    std::fflush(stdout);
}

struct ChildResult
{
    bool ok = false;
    double seconds = 0;
    // Peak resident set of the child as the wait reports it. Linux counts
    // in it what the parent held when it spawned the child, so a child that
    // prints its own VmHWM (PrintOwnPeak) is measured by that instead.
    double peakMiB = 0;
    double ownPeakMiB = -1; // from the child's PEAK_KIB line, if any
};

// Runs a program to its end. With outputPath, the child's standard output
// goes to that file and its PEAK_KIB line is read back.
inline ChildResult RunChild(const QStringList &args, const QString &outputPath = QString())
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    ChildResult result;
    const double t0 = Now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outputPath);
    if (!outputPath.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds = Now() - t0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    if (!outputPath.isEmpty()) {
        QFile file(outputPath);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("PEAK_KIB "))
                    result.ownPeakMiB = line.mid(9).trimmed().toDouble() / 1024.0;
            }
        }
    }
    return result;
}

// Best of rounds runs of each contender, taken in turns so that a slow
// spell of the machine does not fall on one of them only.
inline std::vector<double> BestOfAlternating(int rounds,
                                             const std::vector<std::function<double()>> &runs)
{
    std::vector<double> best(runs.size(), std::numeric_limits<double>::max());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < runs.size(); ++i)
            best[i] = std::min(best[i], runs[i]());
    return best;
}

// Bytes that look like data rather than zeros, different per file.
inline QByteArray Pattern(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

inline bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// count files of size bytes in folders of 100 under root; returns their paths.
inline QStringList MakeSmallFiles(const QString &root, int count, qint64 size)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/f%1.bin").arg(i);
        if (!WriteFile(path, Pattern(size, quint32(i))))
            return {};
        paths << path;
    }
    return paths;
}

// The mixed shape: count files of 0.5 to 8 MiB, sizes drawn from a fixed
// seed so that every run and every benchmark gets the same set.
inline QStringList MakeMixedFiles(const QString &root, int count, quint32 seed)
{
    QDir().mkpath(root);
    QStringList paths;
    quint32 x = seed;
    constexpr qint64 kMin = 512 * 1024;
    constexpr qint64 kMax = 8 * 1024 * 1024;
    for (int i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        const qint64 size = kMin + qint64(x % quint32(kMax - kMin + 1));
        const QString path = root + QStringLiteral("/m%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        if (!WriteFile(path, Pattern(size, quint32(i) + seed)))
            return {};
        paths << path;
    }
    return paths;
}

inline qint64 TotalBytes(const QStringList &files)
{
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    return total;
}

// What a contender wrote is on disk when these return: one file, or the
// whole file system that holds path (what `sync -f` does).
inline bool FsyncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

inline bool SyncFs(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

inline bool RemoveTree(const QString &path)
{
    QDir dir(path);
    return !dir.exists() || dir.removeRecursively();
}

// Right before a timed run: bytes of page cache written into dir and freed
// again, unsynced, so that the run's own writes find memory the system has
// at hand. On a virtual machine whose host takes freed memory back after a
// few seconds (free page reporting), writing into memory that was given
// back is several times slower than into memory freed just before; which of
// the two a run met made the same restore take twice as long from one run
// to the next. A machine of its own always has the memory at hand.
inline void WarmPageCache(const QString &dir, qint64 bytes)
{
    const QString path = dir + QStringLiteral("/.tolva-bench-warm");
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    static const QByteArray chunk(8 << 20, '\x5a');
    for (qint64 done = 0; done < bytes; done += chunk.size()) {
        if (::write(fd, chunk.constData(), size_t(chunk.size())) != chunk.size())
            break;
    }
    ::close(fd);
    QFile::remove(path);
}

} // namespace bench
