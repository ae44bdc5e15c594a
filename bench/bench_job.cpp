// The container job against what a user would otherwise pick, in the same
// run, taking turns, on the same data: 7-Zip with AES-256 (`7zz a -mx0 -p`,
// `7zz x -p`), `tar | openssl enc -aes-256-ctr -pbkdf2` and back, and
// `cp -r` followed by a sync. The job's container commit syncs the container
// to disk, so every contender's time includes a sync of what it wrote: an
// fsync of its archive, or of the file system for many files; a restore,
// the job's included, is followed by a sync of the file system as well.
// Restores go into a fresh folder on the same file system. Beside them the
// same restores by the job, 7-Zip and cp -r with no sync at all, the job's
// own final sync left out, show what the syncs cost. Nothing is dropped from
// the page cache: all runs are warm. Three data shapes: 10,000 files of
// 10 KiB, one file of 100 MiB and 200 files of 0.5 to 8 MiB. The cipher
// alone on the same sizes, in the job's block sizes, is printed beside them;
// for the mixed shape the restore is also set against its limit here, the
// slower of the cipher alone on all cores and cp -r with a sync. For the
// mixed and the many-file shapes, one more write and restore each show the
// time of every thread of the job. Then the peak memory of one job in a
// child process, for 100 MiB and for 1 GiB of data (ten files of 100 MiB
// handed to the job directly).
//
//   bench_job                 the whole comparison
//   bench_job --one-job encrypt LIST CURDIR BACKUPDIR NAME
//   bench_job --one-job decrypt CONTAINER CURDIR
//                             one job, as the child whose memory is measured

#include "benchowner.h"
#include "threadsampler.h"

#include "cipherkeys.h"
#include "descipher.h"
#include "encryptthread.h"
#include "jobowner.h"
#include "restoretarget.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include <unistd.h>

namespace {

using bench::BenchOwner;
using bench::RunJob;

// The contenders' password; the tools read it from the environment, 7-Zip
// only takes it on its command line.
constexpr char kToolPassword[] = "bench-tool-pass";
constexpr char kToolPasswordVariable[] = "TOLVA_BENCH_TOOL_PASS";

double Encrypt(const QStringList &files, const QString &curDir, const QString &backupDir,
               const QString &name)
{
    BenchOwner owner;
    owner.curDir = curDir;
    owner.backupDir = backupDir;
    owner.enFileName = name;
    owner.mode = 0;
    auto *job = new EncryptThread(files, &owner);
    const double s = RunJob(job);
    delete job;
    return s;
}

double Decrypt(const QString &container, const QString &curDir)
{
    BenchOwner owner;
    owner.curDir = curDir;
    owner.mode = 1;
    QDir().mkpath(curDir);
    auto *job = new EncryptThread(container, &owner);
    const double s = RunJob(job);
    delete job;
    return s;
}

// The cipher on files of the given sizes, block by block as the job takes
// them, from one buffer in memory (the cipher's speed does not depend on
// the bytes).
double CipherAlone(const std::vector<qint64> &sizes)
{
    const QByteArray key = CipherKeys::Current().dataKey();
    const qint64 largest = *std::max_element(sizes.begin(), sizes.end());
    const QByteArray data = bench::Pattern(largest, 1);
    QByteArray out(32768, '\0');
    const double t0 = bench::Now();
    for (const qint64 size : sizes) {
        // Block by block as the job cuts them.
        const qint64 block = EncFileEntry::BlocksFor(quint64(size)).blockSize;
        for (qint64 done = 0; done < size; done += block) {
            const int chunk = int(std::min(block, size - done));
            EncryptBuffer(data.constData() + done, out.data(), chunk, key.constData());
        }
    }
    return bench::Now() - t0;
}

// The restore's cipher work alone on every core: the same files, block by
// block as the job cuts them, deciphered from one buffer in memory on
// threads that each take the next block; wall time of the whole, or a
// negative value when a block was refused.
double CipherAllCores(const std::vector<qint64> &sizes, int threads)
{
    const QByteArray key = CipherKeys::Current().dataKey();
    const qint64 largest = *std::max_element(sizes.begin(), sizes.end());
    const QByteArray data = bench::Pattern(largest, 1);
    struct Block
    {
        qint64 offset;
        int length;
    };
    std::vector<Block> blocks;
    for (const qint64 size : sizes) {
        const qint64 block = EncFileEntry::BlocksFor(quint64(size)).blockSize;
        for (qint64 done = 0; done < size; done += block)
            blocks.push_back({done, int(std::min(block, size - done))});
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> pool;
    const double t0 = bench::Now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            QByteArray out(32768, '\0');
            for (size_t i = next++; i < blocks.size(); i = next++) {
                if (!DecryptBuffer(data.constData() + blocks[i].offset, out.data(),
                                   blocks[i].length, key.constData()))
                    failed = true;
            }
        });
    }
    for (std::thread &t : pool)
        t.join();
    const double seconds = bench::Now() - t0;
    return failed ? -1.0 : seconds;
}

// Runs a tool to its end, its standard output discarded, then the sync;
// seconds for both, or a negative value when either failed.
double Tool(const QStringList &args, const std::function<bool()> &sync)
{
    const double t0 = bench::Now();
    const bench::ChildResult r = bench::RunChild(args, QStringLiteral("/dev/null"));
    if (!r.ok || !sync())
        return -1.0;
    return bench::Now() - t0;
}

struct Shape
{
    const char *name;
    QString root;      // the folder that holds the files
    QStringList files; // what the job packs: every file below root
    std::vector<qint64> sizes;
    qint64 bytes = 0;
    // The job's targets against 7-Zip, as how many times as fast.
    double writeTarget = 1.30;
    double restoreTarget = 1.20;
    bool againstLimit = false; // a row of the restore against its limit here
    bool threadTimes = false;  // the time of each of the job's threads
};

// One contender: its name in the rows, and its timed runs.
struct Contender
{
    const char *name;
    const char *row;
    std::function<double()> write;
    std::function<double()> restore;
    // The same restore with no sync after it; none when rowNoSync is null.
    const char *rowNoSync = nullptr;
    const char *nameNoSync = nullptr;
    std::function<double()> restoreNoSync = {};
};

QString Figures(const Shape &shape, double job, const char *other, double theirs)
{
    return bench::Throughput("job", shape.bytes, job) + QStringLiteral("; ") +
           bench::Throughput(other, shape.bytes, theirs);
}

// The threads of one job sorted by what they do, with the time each kind
// spent while the job ran.
struct ThreadKind
{
    QByteArray name;
    int threads = 0;
    double cpu = 0; // seconds on a CPU
    double user = 0;
    double system = 0;
    double waited = 0; // seconds runnable but waiting for a CPU; -1 unknown
};

std::vector<ThreadKind> SortThreads(const bench::ThreadSampler::PerThread &spent,
                                    const bench::ThreadSampler &sampler)
{
    static const char *const kKnown[] = {"main",           "EncryptThread", "tolva-read",
                                         "tolva-cipher",   "tolva-write",   "tolva-sync",
                                         "tolva-writeback"};
    std::vector<ThreadKind> kinds;
    for (const char *name : kKnown)
        kinds.push_back({name});
    for (const auto &[tid, times] : spent) {
        const bool main = tid == ::getpid();
        QByteArray name = main ? QByteArray("main") : times.name;
        if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown))
            name = "other: " + name;
        const double cpu = times.runNs >= 0 ? times.runNs * 1e-9 : times.user + times.system;
        // A thread that was there before the job and did nothing during it
        // is not one of the job's.
        if (!main && sampler.WasThere(tid) && cpu <= 0)
            continue;
        auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&name](const ThreadKind &k) { return k.name == name; });
        if (kind == kinds.end()) {
            kinds.push_back({name});
            kind = kinds.end() - 1;
        }
        ++kind->threads;
        kind->cpu += cpu;
        kind->user += times.user;
        kind->system += times.system;
        if (times.waitNs < 0 || kind->waited < 0)
            kind->waited = -1;
        else
            kind->waited += times.waitNs * 1e-9;
    }
    kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                               [](const ThreadKind &k) { return k.threads == 0; }),
                kinds.end());
    return kinds;
}

// One job run again untimed while the sampler reads its threads, after
// its untimed preparation: the log lines per kind of thread and one row of
// the table. The cipher threads' share is the average per thread, the
// others' that of all of the kind.
bool ThreadTimes(const QByteArray &work, const std::function<void()> &prepare,
                 const std::function<double()> &job)
{
    prepare();
    bench::ThreadSampler sampler;
    sampler.Start();
    const double wall = job();
    const bench::ThreadSampler::PerThread spent = sampler.Stop();
    if (wall <= 0)
        return false;
    const std::vector<ThreadKind> kinds = SortThreads(spent, sampler);
    std::printf("thread times, %s: wall %.3f s\n", work.constData(), wall);
    QString figures = QString::asprintf("wall %.3f s", wall);
    for (const ThreadKind &k : kinds) {
        const bool perThread = k.name == "tolva-cipher";
        const double share = 100.0 * k.cpu / wall / (perThread ? k.threads : 1);
        const QString waited = k.waited < 0 ? QStringLiteral("unknown")
                                            : QStringLiteral("%1 s").arg(k.waited, 0, 'f', 3);
        std::printf("  %-16s %2d thread%s  CPU %7.3f s  %5.1f%% of the wall time%s  "
                    "(user %.2f s, system %.2f s; waited for a CPU %s)\n",
                    k.name.constData(), k.threads, k.threads == 1 ? " " : "s", k.cpu, share,
                    perThread ? " per thread" : "", k.user, k.system, waited.toUtf8().constData());
        const QByteArray count =
            k.threads == 1 ? QByteArray() : " x" + QByteArray::number(k.threads);
        figures += QString::asprintf("; %s%s: %.2f s (%.0f%%%s)", k.name.constData(),
                                     count.constData(), k.cpu, share, perThread ? " each" : "");
    }
    bench::Row((work + ", thread times").constData(),
               "CPU seconds per kind of thread (share of the job's wall time)", figures,
               QStringLiteral("-"), QString(), "-");
    return true;
}

bool Compare(const Shape &shape, const QString &work, int rounds, bool have7zz)
{
    const QString parent = QFileInfo(shape.root).absolutePath();
    const QString name = QFileInfo(shape.root).fileName();
    const QString out = work + QStringLiteral("/out");
    const QString restore = work + QStringLiteral("/restore");
    QDir().mkpath(out);
    const QString container = out + QStringLiteral("/bench.ENC");
    const QString archive7z = out + QStringLiteral("/bench.7z");
    const QString archiveTar = out + QStringLiteral("/bench.tar.enc");
    const QString copy = out + QStringLiteral("/copy");
    const auto syncOut = [&] { return bench::SyncFs(out); };
    const auto syncRestore = [&] { return bench::SyncFs(restore); };
    const auto noSync = [] { return true; };
    // Before each timed run: a fresh target, the writes of the earlier runs
    // (the removals included) on disk, so each run pays for its own, and as
    // much memory at hand as the run will write.
    const auto fresh = [&](const QString &path) {
        if (QFileInfo(path).isDir())
            bench::RemoveTree(path);
        else
            QFile::remove(path);
        bench::SyncFs(work);
        bench::WarmPageCache(work, shape.bytes + shape.bytes / 8);
    };
    const auto jobRestore = [&] {
        const double t0 = bench::Now();
        if (Decrypt(container, restore) < 0 || !syncRestore())
            return -1.0;
        return bench::Now() - t0;
    };

    std::vector<Contender> contenders;
    contenders.push_back({"job", "",
                          [&] {
                              fresh(container);
                              return Encrypt(shape.files, parent, out, QStringLiteral("bench"));
                          },
                          [&] {
                              fresh(restore);
                              return jobRestore();
                          },
                          "", "job",
                          [&] {
                              fresh(restore);
                              RestoreTarget::SetSyncStep([](int) { return 0; });
                              const double t0 = bench::Now();
                              const bool done = Decrypt(container, restore) >= 0;
                              const double seconds = bench::Now() - t0;
                              RestoreTarget::SetSyncStep({});
                              return done ? seconds : -1.0;
                          }});
    if (have7zz) {
        const QString pass = QStringLiteral("-p") + QLatin1String(kToolPassword);
        const auto extract = [&, pass](const std::function<bool()> &sync) {
            fresh(restore);
            return Tool({QStringLiteral("7zz"), QStringLiteral("x"), pass, QStringLiteral("-y"),
                         QStringLiteral("-bso0"), QStringLiteral("-bsp0"),
                         QStringLiteral("-o") + restore, archive7z},
                        sync);
        };
        contenders.push_back({"7-Zip", "7-Zip AES-256 (7zz a -mx0 -p / 7zz x -p), synced",
                              [&, pass] {
                                  fresh(archive7z);
                                  return Tool({QStringLiteral("7zz"), QStringLiteral("a"),
                                               QStringLiteral("-mx0"), pass, QStringLiteral("-y"),
                                               QStringLiteral("-bso0"), QStringLiteral("-bsp0"),
                                               archive7z, shape.root},
                                              [&] { return bench::FsyncFile(archive7z); });
                              },
                              [extract, syncRestore] { return extract(syncRestore); },
                              "7-Zip AES-256 (7zz x -p), not synced", "7-Zip",
                              [extract, noSync] { return extract(noSync); }});
    }
    const QString passArg = QStringLiteral("env:") + QLatin1String(kToolPasswordVariable);
    contenders.push_back(
        {"tar+openssl", "tar piped into openssl enc -aes-256-ctr -pbkdf2, synced",
         [&, passArg] {
             fresh(archiveTar);
             return Tool(
                 {QStringLiteral("bash"), QStringLiteral("-c"),
                  QStringLiteral("set -o pipefail; tar -cf - -C \"$1\" \"$2\" | "
                                 "openssl enc -aes-256-ctr -pbkdf2 -pass \"$4\" -out \"$3\""),
                  QStringLiteral("bash"), parent, name, archiveTar, passArg},
                 [&] { return bench::FsyncFile(archiveTar); });
         },
         [&, passArg] {
             fresh(restore);
             QDir().mkpath(restore);
             return Tool({QStringLiteral("bash"), QStringLiteral("-c"),
                          QStringLiteral("set -o pipefail; openssl enc -d -aes-256-ctr -pbkdf2 "
                                         "-pass \"$3\" -in \"$1\" | tar -xf - -C \"$2\""),
                          QStringLiteral("bash"), archiveTar, restore, passArg},
                         syncRestore);
         }});
    const auto copyBack = [&](const std::function<bool()> &sync) {
        fresh(restore);
        return Tool({QStringLiteral("cp"), QStringLiteral("-r"), copy, restore}, sync);
    };
    contenders.push_back(
        {"cp+sync", "cp -r, then sync",
         [&] {
             fresh(copy);
             return Tool({QStringLiteral("cp"), QStringLiteral("-r"), shape.root, copy}, syncOut);
         },
         [&] { return copyBack(syncRestore); }, "cp -r, not synced", "cp",
         [&] { return copyBack(noSync); }});

    bool ok = true;
    auto check = [&ok](double s) {
        if (s < 0)
            ok = false;
        return s < 0 ? 1e9 : s;
    };
    // Each round writes with every contender, then restores what each wrote,
    // each restore with its sync and then without where there is such a run.
    std::vector<std::function<double()>> runs;
    const auto add = [&runs, &check](const std::function<double()> &run) {
        runs.push_back([run, &check] { return check(run()); });
        return runs.size() - 1;
    };
    const size_t n = contenders.size();
    const size_t none = size_t(-1);
    const int threads = QThread::idealThreadCount();
    const size_t cipherRun = add([&] { return CipherAlone(shape.sizes); });
    const size_t allCoresRun =
        shape.againstLimit ? add([&] { return CipherAllCores(shape.sizes, threads); }) : none;
    std::vector<size_t> writeRun(n), restoreRun(n), noSyncRun(n, none);
    for (size_t i = 0; i < n; ++i)
        writeRun[i] = add(contenders[i].write);
    for (size_t i = 0; i < n; ++i) {
        restoreRun[i] = add(contenders[i].restore);
        if (contenders[i].rowNoSync != nullptr)
            noSyncRun[i] = add(contenders[i].restoreNoSync);
    }
    const std::vector<double> best = bench::BestOfAlternating(rounds, runs);

    const auto failed = [&] {
        bench::RemoveTree(out);
        bench::RemoveTree(restore);
        std::fprintf(stderr, "bench_job: a run of the %s shape failed\n", shape.name);
        return false;
    };
    if (!ok)
        return failed();

    const double mb = double(shape.bytes) / 1e6;
    const double cipher = best[cipherRun];
    std::printf("%s (%.1f MB, best of %d): cipher alone %.3f s (%.1f MB/s)", shape.name, mb, rounds,
                cipher, mb / cipher);
    if (allCoresRun != none)
        std::printf(", deciphering on %d threads %.3f s (%.1f MB/s)", threads, best[allCoresRun],
                    mb / best[allCoresRun]);
    std::printf("\n");
    for (size_t i = 0; i < n; ++i) {
        std::printf("  %-12s writing %.3f s (%.1f MB/s), restoring %.3f s (%.1f MB/s)",
                    contenders[i].name, best[writeRun[i]], mb / best[writeRun[i]],
                    best[restoreRun[i]], mb / best[restoreRun[i]]);
        if (noSyncRun[i] != none)
            std::printf(", not synced %.3f s (%.1f MB/s)", best[noSyncRun[i]],
                        mb / best[noSyncRun[i]]);
        std::printf("\n");
    }

    // Writing, then restoring, each against every other contender; only
    // 7-Zip carries a target, the others are there to compare. A restore
    // row is followed by the same restore with no sync where there is one.
    const QByteArray writing = QByteArray("job writing, ") + shape.name;
    const QByteArray restoring = QByteArray("job restoring, ") + shape.name;
    const auto rows = [&](const QByteArray &rowWork, const std::vector<size_t> &runOf,
                          double target, bool isRestore) {
        const QByteArray unsynced = rowWork + ", no sync";
        if (!have7zz) {
            const QString wanted = QString::asprintf(">= %.2fx", target);
            bench::Row(rowWork.constData(), "7-Zip AES-256", QStringLiteral("7zz not installed"),
                       QStringLiteral("-"), wanted, "NOT RUN");
            if (isRestore)
                bench::Row(unsynced.constData(), "7-Zip AES-256, not synced",
                           QStringLiteral("7zz not installed"), QStringLiteral("-"), wanted,
                           "NOT RUN");
        }
        const double job = best[runOf[0]];
        for (size_t i = 1; i < n; ++i) {
            const Contender &c = contenders[i];
            const double wanted = QByteArray(c.name) == "7-Zip" ? target : 0.0;
            bench::TableRow(rowWork.constData(), c.row, Figures(shape, job, c.name, best[runOf[i]]),
                            best[runOf[i]] / job, wanted);
            if (isRestore && noSyncRun[i] != none) {
                const double jobNoSync = best[noSyncRun[0]];
                bench::TableRow(unsynced.constData(), c.rowNoSync,
                                Figures(shape, jobNoSync, c.nameNoSync, best[noSyncRun[i]]),
                                best[noSyncRun[i]] / jobNoSync, wanted);
            }
        }
    };
    rows(writing, writeRun, shape.writeTarget, false);
    rows(restoring, restoreRun, shape.restoreTarget, true);

    if (allCoresRun != none) {
        // The restore cannot be faster than its cipher work on every core,
        // nor than copying the files with a sync: the slower of the two is
        // its limit on this machine.
        const double job = best[restoreRun[0]];
        const double allCores = best[allCoresRun];
        const auto cp = std::find_if(contenders.begin(), contenders.end(), [](const Contender &c) {
            return QByteArray(c.name) == "cp+sync";
        });
        const double copied = best[restoreRun[size_t(cp - contenders.begin())]];
        const bool cipherLimits = allCores >= copied;
        const QByteArray comparedWith =
            QStringLiteral("its limit here: the slower of the cipher alone on %1 threads and "
                           "cp -r with a sync")
                .arg(threads)
                .toUtf8();
        bench::Row((restoring + ", against its limit").constData(), comparedWith.constData(),
                   bench::Throughput("job", shape.bytes, job) + QStringLiteral("; ") +
                       bench::Throughput("cipher on all cores", shape.bytes, allCores) +
                       QStringLiteral("; ") + bench::Throughput("cp+sync", shape.bytes, copied),
                   QString::asprintf("%.2f of the limit's speed (the limit: %s)",
                                     std::max(allCores, copied) / job,
                                     cipherLimits ? "the cipher" : "cp+sync"),
                   QString(), "-");
    }

    // The threads of one more write and restore, after the timed rounds.
    if (shape.threadTimes) {
        const auto writeAgain = [&] {
            return Encrypt(shape.files, parent, out, QStringLiteral("bench"));
        };
        const auto restoreAgain = [&] { return Decrypt(container, restore); };
        const auto freshContainer = [&] { fresh(container); };
        const auto freshRestore = [&] { fresh(restore); };
        if (!ThreadTimes(writing, freshContainer, writeAgain) ||
            !ThreadTimes(restoring, freshRestore, restoreAgain))
            return failed();
    }
    bench::RemoveTree(out);
    bench::RemoveTree(restore);
    return true;
}

// Peak RSS of one job in a child process.
double ChildPeak(const QStringList &args, const QString &outputPath)
{
    const bench::ChildResult r = bench::RunChild(args, outputPath);
    if (!r.ok) {
        std::fprintf(stderr, "bench_job: child %s failed\n",
                     args.join(QLatin1Char(' ')).toLocal8Bit().constData());
        return -1;
    }
    std::printf("child %s: VmHWM %.1f MiB, wait4 ru_maxrss %.1f MiB\n",
                args.mid(1).join(QLatin1Char(' ')).toLocal8Bit().constData(), r.ownPeakMiB,
                r.peakMiB);
    return r.ownPeakMiB;
}

bool WriteList(const QString &path, const QStringList &files)
{
    return bench::WriteFile(path, files.join(QLatin1Char('\n')).toUtf8());
}

bool Memory(const QString &work, const QString &bigFile)
{
    const QString self = QCoreApplication::applicationFilePath();
    // Ten names for the same 100 MiB: the job reads each one whole, as it
    // would ten different files, without 1 GiB more of source on disk.
    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        const QString link = work + QStringLiteral("/src/big%1.bin").arg(i);
        if (!QFile::link(bigFile, link) && !QFile::copy(bigFile, link))
            return false;
        ten << link;
    }
    const QString one = work + QStringLiteral("/one.txt");
    const QString many = work + QStringLiteral("/ten.txt");
    if (!WriteList(one, {bigFile}) || !WriteList(many, ten))
        return false;
    const QString backup = work + QStringLiteral("/membackup");
    QDir().mkpath(backup);
    const QString curDir = work + QStringLiteral("/src");
    double peak[2][2] = {}; // [encrypt, decrypt][100 MiB, 1 GiB]
    const QString lists[2] = {one, many};
    for (int k = 0; k < 2; ++k) {
        const QString name = QStringLiteral("mem%1").arg(k);
        peak[0][k] = ChildPeak({self, QStringLiteral("--one-job"), QStringLiteral("encrypt"),
                                lists[k], curDir, backup, name},
                               work + QStringLiteral("/child.out"));
        const QString restore = work + QStringLiteral("/memrestore");
        peak[1][k] = ChildPeak({self, QStringLiteral("--one-job"), QStringLiteral("decrypt"),
                                backup + QLatin1Char('/') + name + QStringLiteral(".ENC"), restore},
                               work + QStringLiteral("/child.out"));
        bench::RemoveTree(restore);
        QFile::remove(backup + QLatin1Char('/') + name + QStringLiteral(".ENC"));
    }
    for (const QString &link : ten)
        QFile::remove(link);
    if (peak[0][0] < 0 || peak[0][1] < 0 || peak[1][0] < 0 || peak[1][1] < 0)
        return false;
    std::printf("peak RSS: writing %.1f / %.1f MiB, restoring %.1f / %.1f MiB "
                "(100 MiB / 1 GiB)\n",
                peak[0][0], peak[0][1], peak[1][0], peak[1][1]);
    bench::MemoryRow("container job writing", peak[0][0], peak[0][1], 4.0);
    bench::MemoryRow("container job restoring", peak[1][0], peak[1][1], 4.0);
    return true;
}

int OneJob(const QStringList &args)
{
    if (args.size() == 6 && args[1] == QLatin1String("encrypt")) {
        QFile list(args[2]);
        if (!list.open(QIODevice::ReadOnly))
            return 2;
        const QStringList files = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
        const bool done = Encrypt(files, args[3], args[4], args[5]) >= 0;
        bench::PrintOwnPeak();
        return done ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("decrypt")) {
        const bool done = Decrypt(args[2], args[3]) >= 0;
        bench::PrintOwnPeak();
        return done ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_job [--one-job encrypt LIST CURDIR BACKUP NAME | "
                         "--one-job decrypt CONTAINER CURDIR]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (!args.isEmpty() && args[0] == QLatin1String("--one-job"))
        return OneJob(args);

    const int rounds = bench::Rounds();
    qputenv(kToolPasswordVariable, kToolPassword);
    const bool have7zz = !QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty();
    if (!have7zz)
        std::fprintf(stderr, "bench_job: 7zz not found (Debian package 7zip); no 7-Zip rows\n");
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/tolva-bench-job-XXXXXX"));
    if (!tmp.isValid())
        return 1;
    const QString work = tmp.path();

    Shape small{"10,000 files of 10 KiB", work + QStringLiteral("/src/small"), {}, {}};
    small.files = bench::MakeSmallFiles(small.root, 10000, 10240);
    small.restoreTarget = 1.00;
    small.threadTimes = true;
    Shape big{"one file of 100 MiB", work + QStringLiteral("/src/bigone"), {}, {}};
    QDir().mkpath(big.root);
    const QString bigFile = big.root + QStringLiteral("/big.bin");
    Shape mixed{"200 files of 0.5-8 MiB", work + QStringLiteral("/src/mixed"), {}, {}};
    mixed.files = bench::MakeMixedFiles(mixed.root, 200, 2024);
    mixed.againstLimit = true;
    mixed.threadTimes = true;
    if (small.files.size() != 10000 || mixed.files.size() != 200 ||
        !bench::WriteFile(bigFile, bench::Pattern(100 * 1024 * 1024, 7))) {
        std::fprintf(stderr, "bench_job: cannot generate the data in %s\n",
                     work.toLocal8Bit().constData());
        return 1;
    }
    big.files << bigFile;
    for (Shape *shape : {&small, &big, &mixed}) {
        for (const QString &f : shape->files)
            shape->sizes.push_back(QFileInfo(f).size());
        shape->bytes = bench::TotalBytes(shape->files);
    }

    // Memory first, while this process is small: a child's peak as the
    // kernel reports it includes what the parent held when it spawned it.
    bool ok = Memory(work, bigFile);
    for (const Shape *shape : {&small, &big, &mixed})
        ok = Compare(*shape, work, rounds, have7zz) && ok;
    return ok ? 0 : 1;
}

#include "moc_benchowner.cpp"
