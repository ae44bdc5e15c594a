// The container job against what a user would otherwise pick, in the same
// run, taking turns, on the same data: 7-Zip with AES-256 (`7zz a -mx0 -p`,
// `7zz x -p`), `tar | openssl enc -aes-256-ctr -pbkdf2` and back, and
// `cp -r` followed by a sync. The job's container commit syncs the container
// to disk, so every contender's time includes a sync of what it wrote: an
// fsync of its archive, or of the file system for many files; a restore,
// the job's included, is followed by a sync of the file system as well.
// Restores go into a fresh folder on the same file system. Nothing is
// dropped from the page cache: all runs are warm. Three data shapes:
// 10,000 files of 10 KiB, one file of 100 MiB and 200 files of 0.5 to
// 8 MiB. The cipher alone on the same sizes, in the job's block sizes, is
// printed beside them. Then the peak memory of one job in a child process,
// for 100 MiB and for 1 GiB of data (ten files of 100 MiB handed to the
// job directly).
//
//   bench_job                 the whole comparison
//   bench_job --one-job encrypt LIST CURDIR BACKUPDIR NAME
//   bench_job --one-job decrypt CONTAINER CURDIR
//                             one job, as the child whose memory is measured

#include "benchowner.h"

#include "cipherkeys.h"
#include "descipher.h"
#include "encryptthread.h"
#include "jobowner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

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
        const qint64 block = size / 1024 <= 1000 ? 1024 : 32768;
        for (qint64 done = 0; done < size; done += block) {
            const int chunk = int(std::min(block, size - done));
            EncryptBuffer(data.constData() + done, out.data(), chunk, key.constData());
        }
    }
    return bench::Now() - t0;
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
};

// One contender: its name in the rows, and its timed runs.
struct Contender
{
    const char *name;
    const char *row;
    std::function<double()> write;
    std::function<double()> restore;
};

QString Figures(const Shape &shape, double job, const char *other, double theirs)
{
    return bench::Throughput("job", shape.bytes, job) + QStringLiteral("; ") +
           bench::Throughput(other, shape.bytes, theirs);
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
    // Before each timed run: a fresh target, and the writes of the earlier
    // runs (the removals included) on disk, so each run pays for its own.
    const auto fresh = [&](const QString &path) {
        if (QFileInfo(path).isDir())
            bench::RemoveTree(path);
        else
            QFile::remove(path);
        bench::SyncFs(work);
    };

    std::vector<Contender> contenders;
    contenders.push_back({"job", "",
                          [&] {
                              fresh(container);
                              return Encrypt(shape.files, parent, out, QStringLiteral("bench"));
                          },
                          [&] {
                              fresh(restore);
                              const double t0 = bench::Now();
                              if (Decrypt(container, restore) < 0 || !syncRestore())
                                  return -1.0;
                              return bench::Now() - t0;
                          }});
    if (have7zz) {
        const QString pass = QStringLiteral("-p") + QLatin1String(kToolPassword);
        contenders.push_back(
            {"7-Zip", "7-Zip AES-256 (7zz a -mx0 -p / 7zz x -p), synced",
             [&, pass] {
                 fresh(archive7z);
                 return Tool({QStringLiteral("7zz"), QStringLiteral("a"), QStringLiteral("-mx0"),
                              pass, QStringLiteral("-y"), QStringLiteral("-bso0"),
                              QStringLiteral("-bsp0"), archive7z, shape.root},
                             [&] { return bench::FsyncFile(archive7z); });
             },
             [&, pass] {
                 fresh(restore);
                 return Tool({QStringLiteral("7zz"), QStringLiteral("x"), pass,
                              QStringLiteral("-y"), QStringLiteral("-bso0"),
                              QStringLiteral("-bsp0"), QStringLiteral("-o") + restore, archive7z},
                             syncRestore);
             }});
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
    contenders.push_back(
        {"cp+sync", "cp -r, then sync",
         [&] {
             fresh(copy);
             return Tool({QStringLiteral("cp"), QStringLiteral("-r"), shape.root, copy}, syncOut);
         },
         [&] {
             fresh(restore);
             return Tool({QStringLiteral("cp"), QStringLiteral("-r"), copy, restore}, syncRestore);
         }});

    bool ok = true;
    auto check = [&ok](double s) {
        if (s < 0)
            ok = false;
        return s < 0 ? 1e9 : s;
    };
    // Each round writes with every contender, then restores what each wrote.
    std::vector<std::function<double()>> runs;
    runs.push_back([&] { return check(CipherAlone(shape.sizes)); });
    for (const Contender &c : contenders)
        runs.push_back([&c, &check] { return check(c.write()); });
    for (const Contender &c : contenders)
        runs.push_back([&c, &check] { return check(c.restore()); });
    const std::vector<double> best = bench::BestOfAlternating(rounds, runs);
    bench::RemoveTree(out);
    bench::RemoveTree(restore);
    if (!ok) {
        std::fprintf(stderr, "bench_job: a run of the %s shape failed\n", shape.name);
        return false;
    }

    const size_t n = contenders.size();
    const double cipher = best[0];
    std::printf("%s (%.1f MB, best of %d): cipher alone %.3f s (%.1f MB/s)\n", shape.name,
                double(shape.bytes) / 1e6, rounds, cipher, double(shape.bytes) / 1e6 / cipher);
    for (size_t i = 0; i < n; ++i)
        std::printf("  %-12s writing %.3f s (%.1f MB/s), restoring %.3f s (%.1f MB/s)\n",
                    contenders[i].name, best[1 + i], double(shape.bytes) / 1e6 / best[1 + i],
                    best[1 + n + i], double(shape.bytes) / 1e6 / best[1 + n + i]);

    // Writing, then restoring: the figures of contender i are at
    // best[first + i].
    for (const auto &[work, first] : {std::pair<const char *, size_t>{"job writing, ", 1},
                                      std::pair<const char *, size_t>{"job restoring, ", 1 + n}}) {
        const double job = best[first];
        const QByteArray name = QByteArray(work) + shape.name;
        if (!have7zz)
            bench::Row(name.constData(), "7-Zip AES-256", QStringLiteral("7zz not installed"),
                       QStringLiteral("-"), QStringLiteral(">= 1.00x"), "NOT RUN");
        for (size_t i = 1; i < n; ++i) {
            // Only 7-Zip carries a target; the others are there to compare.
            const double target = QByteArray(contenders[i].name) == "7-Zip" ? 1.0 : 0.0;
            bench::TableRow(name.constData(), contenders[i].row,
                            Figures(shape, job, contenders[i].name, best[first + i]),
                            best[first + i] / job, target);
        }
    }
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
    Shape big{"one file of 100 MiB", work + QStringLiteral("/src/bigone"), {}, {}};
    QDir().mkpath(big.root);
    const QString bigFile = big.root + QStringLiteral("/big.bin");
    Shape mixed{"200 files of 0.5-8 MiB", work + QStringLiteral("/src/mixed"), {}, {}};
    mixed.files = bench::MakeMixedFiles(mixed.root, 200, 2024);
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
