// Walks a generated tree of 100,000 small files in 1,000 folders with the
// selection analysis and, on the same tree in the same run, taking turns,
// with `find <tree> -type f -size +0 ! -size +104857600c`: the same size
// rules, so find reads every file's size as the walk does. A plain
// `find <tree> -type f`, which reads the file type from the folder listing
// and never looks at a file itself, shows what that stat costs. A second
// shape, 10,000 files of 10 KiB in one folder, is walked and found the same
// way. All runs are warm: the trees were just written.

#include "analysisselectsrcthread.h"
#include "benchowner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kFlatFiles = 10000;
constexpr qint64 kFlatFileSize = 10 * 1024;

using bench::BenchOwner;

// The tree is built once and shared by both benchmarks.
const QString &Tree()
{
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString r = dir.filePath(QStringLiteral("tree"));
        const QByteArray content("small file\n");
        for (int d = 0; d < kFolders; ++d) {
            const QString folder = r + QStringLiteral("/folder%1").arg(d, 4, 10, QLatin1Char('0'));
            QDir().mkpath(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                QFile file(folder + QStringLiteral("/File_%1.txt").arg(f));
                if (file.open(QIODevice::WriteOnly))
                    file.write(content);
            }
        }
        return r;
    }();
    return root;
}

// The second shape: one folder of many files of 10 KiB each.
const QString &FlatFolder()
{
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString r = dir.filePath(QStringLiteral("flat"));
        QDir().mkpath(r);
        const QByteArray content(kFlatFileSize, 'x');
        for (int f = 0; f < kFlatFiles; ++f) {
            QFile file(r + QStringLiteral("/File_%1.dat").arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
        }
        return r;
    }();
    return root;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const QStringList kSizeRules = {QStringLiteral("-size"), QStringLiteral("+0"), QStringLiteral("!"),
                                QStringLiteral("-size"), QStringLiteral("+104857600c")};

// One find over a tree, its output discarded; seconds, or a negative
// value when it failed.
double Find(const QStringList &tests, const QString &tree = Tree())
{
    const bench::ChildResult r = bench::RunChild(
        QStringList{QStringLiteral("find"), tree, QStringLiteral("-type"), QStringLiteral("f")} +
            tests,
        QStringLiteral("/dev/null"));
    return r.ok ? r.seconds : -1.0;
}

// CPU time of the whole process: all threads of the walk.
double ProcessCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One walk over a tree; seconds, or a negative value when it did not take
// every file. *cpu, when given, gets the CPU time the process spent on it.
double Walk(const QString &tree = Tree(), qsizetype files = kFolders * kFilesPerFolder,
            double *cpu = nullptr)
{
    const double cpu0 = ProcessCpu();
    const auto t0 = std::chrono::steady_clock::now();
    BenchOwner owner;
    AnalysisSelectSrcThread thread({tree}, &owner);
    thread.start(QThread::InheritPriority);
    thread.wait();
    const double s = Seconds(t0);
    if (cpu)
        *cpu = ProcessCpu() - cpu0;
    return owner.fileList.size() == files ? s : -1.0;
}

double WalkFlat(double *cpu = nullptr)
{
    return Walk(FlatFolder(), kFlatFiles, cpu);
}

void BM_AnalysisWalk(benchmark::State &state)
{
    for (auto _ : state) {
        if (Walk() < 0)
            state.SkipWithError("the walk did not take every file");
    }
}

void RunFind(benchmark::State &state, const QStringList &tests)
{
    for (auto _ : state) {
        if (Find(tests) < 0)
            state.SkipWithError("find failed");
    }
}

void BM_FindTypeF(benchmark::State &state)
{
    RunFind(state, {});
}

void BM_FindTypeFWithSizeRules(benchmark::State &state)
{
    RunFind(state, kSizeRules);
}

void BM_AnalysisWalkOneFolder(benchmark::State &state)
{
    for (auto _ : state) {
        if (WalkFlat() < 0)
            state.SkipWithError("the walk did not take every file");
    }
}

BENCHMARK(BM_AnalysisWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_AnalysisWalkOneFolder)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FindTypeFWithSizeRules)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Build the trees before anything is timed.
    Tree();
    FlatFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The summary: the three in turns, best of each; a pass is short, so
    // each round runs five.
    bool ok = true;
    auto check = [&ok](double s) {
        if (s < 0)
            ok = false;
        return s < 0 ? 1e9 : s;
    };
    const int rounds = 5 * bench::Rounds();
    // The CPU time of the fastest walk of the one folder.
    double flatCpu = 0;
    double flatBest = 1e9;
    const std::vector<double> best = bench::BestOfAlternating(
        rounds, {[&] { return check(Walk()); }, [&] { return check(Find(kSizeRules)); },
                 [&] { return check(Find({})); },
                 [&] {
                     double cpu = 0;
                     const double s = check(WalkFlat(&cpu));
                     if (s < flatBest) {
                         flatBest = s;
                         flatCpu = cpu;
                     }
                     return s;
                 },
                 [&] { return check(Find(kSizeRules, FlatFolder())); }});
    if (!ok) {
        std::fprintf(stderr, "bench_walk: a walk or a find failed\n");
        return 1;
    }
    const double walk = best[0], findSize = best[1], findType = best[2];
    const double flatWalk = best[3], flatFind = best[4];
    std::printf("walk %.1f ms, find -type f with the size rules %.1f ms, find -type f %.1f ms "
                "(best of %d in turns)\n",
                walk * 1e3, findSize * 1e3, findType * 1e3, rounds);
    bench::TimeRatioRow("walk of 100,000 files", "find -type f -size +0 ! -size +104857600c",
                        QString::asprintf("walk %.1f ms; find %.1f ms (find -type f alone "
                                          "%.1f ms)",
                                          walk * 1e3, findSize * 1e3, findType * 1e3),
                        walk / findSize, 1.0);
    std::printf("one folder: walk %.1f ms (CPU of all its threads %.1f ms), find -type f with the "
                "size rules %.1f ms\n",
                flatWalk * 1e3, flatCpu * 1e3, flatFind * 1e3);
    bench::TimeRatioRow("walk of 10,000 files in one folder",
                        "find -type f -size +0 ! -size +104857600c",
                        QString::asprintf("walk %.1f ms (CPU %.1f ms); find %.1f ms",
                                          flatWalk * 1e3, flatCpu * 1e3, flatFind * 1e3),
                        flatWalk / flatFind, 1.0);
    return 0;
}

#include "moc_benchowner.cpp"
