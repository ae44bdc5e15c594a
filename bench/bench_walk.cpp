// Walks a generated tree of 100,000 small files in 1,000 folders with the
// selection analysis and, on the same tree in the same run, taking turns,
// with `find <tree> -type f -size +0 ! -size +104857600c`: the same size
// rules, so find reads every file's size as the walk does. A plain
// `find <tree> -type f`, which reads the file type from the folder listing
// and never looks at a file itself, shows what that stat costs. All runs are
// warm: the tree was just written.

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

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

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

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const QStringList kSizeRules = {QStringLiteral("-size"), QStringLiteral("+0"), QStringLiteral("!"),
                                QStringLiteral("-size"), QStringLiteral("+104857600c")};

// One find over the tree, its output discarded; seconds, or a negative
// value when it failed.
double Find(const QStringList &tests)
{
    const bench::ChildResult r = bench::RunChild(
        QStringList{QStringLiteral("find"), Tree(), QStringLiteral("-type"), QStringLiteral("f")} +
            tests,
        QStringLiteral("/dev/null"));
    return r.ok ? r.seconds : -1.0;
}

// One walk over the tree; seconds, or a negative value when it did not take
// every file.
double Walk()
{
    const auto t0 = std::chrono::steady_clock::now();
    BenchOwner owner;
    AnalysisSelectSrcThread thread({Tree()}, &owner);
    thread.start(QThread::InheritPriority);
    thread.wait();
    const double s = Seconds(t0);
    return owner.fileList.size() == kFolders * kFilesPerFolder ? s : -1.0;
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

BENCHMARK(BM_AnalysisWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FindTypeFWithSizeRules)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Tree(); // build the tree before anything is timed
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
    const std::vector<double> best = bench::BestOfAlternating(
        rounds, {[&] { return check(Walk()); }, [&] { return check(Find(kSizeRules)); },
                 [&] { return check(Find({})); }});
    if (!ok) {
        std::fprintf(stderr, "bench_walk: a walk or a find failed\n");
        return 1;
    }
    const double walk = best[0], findSize = best[1], findType = best[2];
    std::printf("walk %.1f ms, find -type f with the size rules %.1f ms, find -type f %.1f ms "
                "(best of %d in turns)\n",
                walk * 1e3, findSize * 1e3, findType * 1e3, rounds);
    bench::TimeRatioRow("walk of 100,000 files", "find -type f -size +0 ! -size +104857600c",
                        QString::asprintf("walk %.1f ms; find %.1f ms (find -type f alone "
                                          "%.1f ms)",
                                          walk * 1e3, findSize * 1e3, findType * 1e3),
                        walk / findSize, 1.0);
    return 0;
}

#include "moc_benchowner.cpp"
