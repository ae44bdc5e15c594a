// Walks a generated tree of 100,000 small files in 1,000 folders with the
// selection analysis and, on the same tree in the same run, with
// `find <tree> -type f`, and prints how the two compare. `find -type f` reads
// the file type from the folder listing and never looks at a file itself; the
// walk must read every file's size, one stat per file. A second find that
// applies the same size rules (and so stats every file too) shows how much of
// the difference that stat is.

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
#include <cstdlib>
#include <limits>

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

// Best time of one pass, in seconds, of each way of walking.
double g_bestWalk = std::numeric_limits<double>::max();
double g_bestFind = std::numeric_limits<double>::max();
double g_bestFindSize = std::numeric_limits<double>::max();

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_AnalysisWalk(benchmark::State &state)
{
    const QString root = Tree();
    qsizetype taken = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        BenchOwner owner;
        AnalysisSelectSrcThread thread({root}, &owner);
        thread.start(QThread::InheritPriority);
        thread.wait();
        g_bestWalk = std::min(g_bestWalk, Seconds(t0));
        taken = owner.fileList.size();
    }
    state.counters["files"] = double(taken);
    if (taken != kFolders * kFilesPerFolder)
        state.SkipWithError("the walk did not take every file");
}

void RunFind(benchmark::State &state, const char *tests, double *best)
{
    const QByteArray command =
        "find '" + QFile::encodeName(Tree()) + "' -type f " + tests + " > /dev/null";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.constData()) != 0)
            state.SkipWithError("find failed");
        *best = std::min(*best, Seconds(t0));
    }
}

void BM_FindTypeF(benchmark::State &state)
{
    RunFind(state, "", &g_bestFind);
}

void BM_FindTypeFWithSizeRules(benchmark::State &state)
{
    RunFind(state, "-size +0c -size -104857601c", &g_bestFindSize);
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
    const double none = std::numeric_limits<double>::max();
    if (g_bestWalk < none && g_bestFind < none)
        std::printf("walk %.1f ms, find -type f %.1f ms (best of each): ratio %.2f\n",
                    g_bestWalk * 1e3, g_bestFind * 1e3, g_bestWalk / g_bestFind);
    if (g_bestWalk < none && g_bestFindSize < none)
        std::printf("walk %.1f ms, find -type f with the size rules %.1f ms: ratio %.2f\n",
                    g_bestWalk * 1e3, g_bestFindSize * 1e3, g_bestWalk / g_bestFindSize);
    return 0;
}

#include "moc_benchowner.cpp"
