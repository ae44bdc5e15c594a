// The container job against its two natural limits, in the same run: the
// cipher alone on the same bytes, in the job's block sizes, and `cp` copying
// the same files. Two data sets: 10,000 files of 10 KiB and one file of
// 100 MiB. Then the peak memory of one job in a child process, for 100 MiB
// and for 1 GiB of data (ten files of 100 MiB handed to the job directly).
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
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using bench::BenchOwner;
using bench::RunJob;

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

// The cipher on sizes.size() files held in memory, block by block as the
// job takes them.
double CipherAlone(const QByteArray &data, const std::vector<qint64> &sizes)
{
    const QByteArray key = CipherKeys::Current().dataKey();
    QByteArray out(32768, '\0');
    const double t0 = bench::Now();
    qint64 pos = 0;
    for (const qint64 size : sizes) {
        const qint64 block = size / 1024 <= 1000 ? 1024 : 32768;
        for (qint64 done = 0; done < size; done += block) {
            const int chunk = int(std::min(block, size - done));
            EncryptBuffer(data.constData() + pos + done, out.data(), chunk, key.constData());
        }
        pos += size;
    }
    return bench::Now() - t0;
}

double Copy(const QStringList &args)
{
    const bench::ChildResult r = bench::RunChild(args);
    return r.ok ? r.seconds : -1.0;
}

QString Figures(double job, double cipher, double cp)
{
    return QStringLiteral("job %1 s; cipher %2 s, cp %3 s")
        .arg(job, 0, 'f', 3)
        .arg(cipher, 0, 'f', 3)
        .arg(cp, 0, 'f', 3);
}

struct DataSet
{
    const char *name;
    QString sourceRoot;  // what cp copies, recursively
    QStringList files;   // what the job packs
    QByteArray contents; // the same bytes, in memory, for the cipher alone
    std::vector<qint64> sizes;
};

bool Compare(const DataSet &set, const QString &work, int rounds)
{
    const QString container = work + QStringLiteral("/backup/bench.ENC");
    const QString copyTarget = work + QStringLiteral("/copy");
    const QString restoreDir = work + QStringLiteral("/restore");
    QDir().mkpath(work + QStringLiteral("/backup"));
    bool ok = true;
    auto check = [&ok](double s) {
        if (s < 0)
            ok = false;
        return s < 0 ? 1e9 : s;
    };
    const QString curDir = QFileInfo(set.sourceRoot).absolutePath();
    const std::vector<double> best = bench::BestOfAlternating(
        rounds, {[&] { return check(CipherAlone(set.contents, set.sizes)); },
                 [&] {
                     bench::RemoveTree(copyTarget);
                     const double s = check(Copy(
                         {QStringLiteral("cp"), QStringLiteral("-r"), set.sourceRoot, copyTarget}));
                     bench::RemoveTree(copyTarget);
                     return s;
                 },
                 [&] {
                     QFile::remove(container);
                     return check(Encrypt(set.files, curDir, work + QStringLiteral("/backup"),
                                          QStringLiteral("bench")));
                 },
                 [&] {
                     bench::RemoveTree(restoreDir);
                     const double s = check(Decrypt(container, restoreDir));
                     bench::RemoveTree(restoreDir);
                     return s;
                 }});
    QFile::remove(container);
    if (!ok) {
        std::fprintf(stderr, "bench_job: a run of the %s set failed\n", set.name);
        return false;
    }
    const double cipher = best[0], cp = best[1], enc = best[2], dec = best[3];
    const double slower = std::max(cipher, cp);
    std::printf("%s: cipher %.3f s, cp %.3f s, job writing %.3f s, job restoring %.3f s "
                "(best of %d)\n",
                set.name, cipher, cp, enc, dec, rounds);
    const QByteArray writing = QByteArray("container job writing, ") + set.name;
    const QByteArray restoring = QByteArray("container job restoring, ") + set.name;
    bench::TableRow(writing.constData(), "slower of cipher alone and cp", Figures(enc, cipher, cp),
                    slower / enc, 0.8);
    bench::TableRow(restoring.constData(), "slower of cipher alone and cp",
                    Figures(dec, cipher, cp), slower / dec, 0.8);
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

    const int rounds = qEnvironmentVariableIntValue("TOLVA_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TOLVA_BENCH_ROUNDS")
                           : 3;
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/tolva-bench-job-XXXXXX"));
    if (!tmp.isValid())
        return 1;
    const QString work = tmp.path();

    DataSet small{"10,000 files of 10 KiB", work + QStringLiteral("/src/small"), {}, {}, {}};
    small.files = bench::MakeSmallFiles(small.sourceRoot, 10000, 10240);
    DataSet big{"one file of 100 MiB", work + QStringLiteral("/src/bigone"), {}, {}, {}};
    QDir().mkpath(big.sourceRoot);
    const QString bigFile = big.sourceRoot + QStringLiteral("/big.bin");
    if (small.files.size() != 10000 ||
        !bench::WriteFile(bigFile, bench::Pattern(100 * 1024 * 1024, 7))) {
        std::fprintf(stderr, "bench_job: cannot generate the data in %s\n",
                     work.toLocal8Bit().constData());
        return 1;
    }
    big.files << bigFile;

    // Memory first, while this process is small: a child's peak as the
    // kernel reports it includes what the parent held when it spawned it.
    bool ok = Memory(work, bigFile);

    for (int i = 0; i < small.files.size(); ++i) {
        small.contents += bench::Pattern(10240, quint32(i));
        small.sizes.push_back(10240);
    }
    ok = Compare(small, work, rounds) && ok;
    small.contents.clear();
    big.contents = bench::Pattern(100 * 1024 * 1024, 7);
    big.sizes.push_back(big.contents.size());
    ok = Compare(big, work, rounds) && ok;
    big.contents.clear();
    return ok ? 0 : 1;
}

#include "moc_benchowner.cpp"
