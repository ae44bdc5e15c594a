#pragma once

// Shared by the whole-program benchmarks: timing, child processes with their
// peak memory, generated data, and the rows of the summary table that
// scripts/bench.sh gathers from every benchmark's output.

#include <QByteArray>
#include <QDir>
#include <QFile>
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

// One line of the summary table. speedRatio is how many times as fast the
// measured work is as the thing it is compared with (above 1: faster).
inline void TableRow(const char *work, const char *comparedWith, const QString &figures,
                     double speedRatio, double target)
{
    std::printf("TABLE|%s|%s|%s|%.2f|>= %.2f|%s\n", work, comparedWith,
                figures.toUtf8().constData(), speedRatio, target,
                speedRatio >= target ? "met" : "NOT MET");
    std::fflush(stdout);
}

// A memory row: the peak of the large run may exceed the small one's by at
// most allowedMiB.
inline void MemoryRow(const char *work, double smallMiB, double largeMiB, double allowedMiB)
{
    const double diff = largeMiB - smallMiB;
    std::printf("TABLE|%s|peak RSS, 100 MiB vs 1 GiB of data|%.1f MiB vs %.1f MiB "
                "(%+.1f MiB)|%+.1f MiB|<= +%.0f MiB|%s\n",
                work, smallMiB, largeMiB, diff, diff, allowedMiB,
                diff <= allowedMiB ? "met" : "NOT MET");
    std::fflush(stdout);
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

inline bool RemoveTree(const QString &path)
{
    QDir dir(path);
    return !dir.exists() || dir.removeRecursively();
}

} // namespace bench
