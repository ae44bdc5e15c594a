// The encryption and decryption roads of the working widget, on the offscreen
// platform, against the container job alone on the same files, in the same
// run, taking turns: 10,000 files of 10 KiB, one file of 100 MiB and 200
// files of 0.5 to 8 MiB. The road is timed from the drop's slot call to its
// return: name dialog, tidy-up pass, row filling, the job under its progress
// dialog with every per-block signal, bar and percentage. Each road also
// times how long its progress dialog takes to close after the job's last
// act. Then the peak memory of one road in a child process, for 100 MiB and
// for 1 GiB of data (ten files of 100 MiB).
//
//   bench_gui_roads                                  the whole comparison
//   bench_gui_roads --one-road encrypt SRCDIR BACKUPDIR
//   bench_gui_roads --one-road decrypt CONTAINER RESTOREDIR
//                                                    one road, as the child

#include "benchowner.h"

#include "automodeprogressdialog.h"
#include "encryptthread.h"
#include "jobowner.h"
#include "mainwindow.h"
#include "setenfilenamedlg.h"
#include "verifydlg.h"
#include "vorlsourcedlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

using bench::BenchOwner;
using bench::kPassword;
using bench::RunJob;

// Where and how much each timed run warms before it starts (see
// bench::WarmPageCache): set per shape; nothing while it is empty.
QString g_warmDir;
qint64 g_warmBytes = 0;

// Right before a timed run: the earlier runs' writes on disk, and memory at
// hand for what this run writes.
void ReadyForRun()
{
    if (g_warmDir.isEmpty())
        return;
    bench::SyncFs(g_warmDir);
    bench::WarmPageCache(g_warmDir, g_warmBytes);
}

double JobEncrypt(const QStringList &files, const QString &curDir, const QString &backupDir,
                  const QString &name)
{
    BenchOwner owner;
    owner.curDir = curDir;
    owner.backupDir = backupDir;
    owner.enFileName = name;
    std::unique_ptr<EncryptThread> job(new EncryptThread(files, &owner));
    ReadyForRun();
    return RunJob(job.get());
}

double JobDecrypt(const QString &container, const QString &curDir)
{
    BenchOwner owner;
    owner.curDir = curDir;
    owner.mode = 1;
    QDir().mkpath(curDir);
    std::unique_ptr<EncryptThread> job(new EncryptThread(container, &owner));
    ReadyForRun();
    return RunJob(job.get());
}

QPushButton *ButtonWithText(QWidget *dialog, const QString &text)
{
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Plays the user: confirms the proposed container name and types the
// container's password, as soon as either dialog shows.
class Answerer : public QObject
{
public:
    Answerer() { qApp->installEventFilter(this); }
    ~Answerer() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QPointer<QWidget> w(static_cast<QWidget *>(watched));
            if (qobject_cast<SetEnFileNameDlg *>(w) || qobject_cast<Verifydlg *>(w))
                QTimer::singleShot(0, this, [w] { Answer(w); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void Answer(QWidget *w)
    {
        if (!w || !w->isVisible())
            return;
        if (qobject_cast<Verifydlg *>(w))
            w->findChild<QLineEdit *>()->setText(QString::fromLatin1(kPassword));
        if (QPushButton *ok = ButtonWithText(w, QStringLiteral("确定")))
            ok->click();
    }
};

// Times the closing of the container job's progress dialog: from the job's
// last act, its Signal_QuitDialog() taken in the worker thread, to the
// dialog's finished(), which it emits as exec() leaves its loop. The job
// is found when its dialog shows; one that ended before that is not timed.
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(QObject *window) : m_window(window) { qApp->installEventFilter(this); }
    ~CloseWatch() override { qApp->removeEventFilter(this); }

    // Seconds, or a negative value when the closing was not timed.
    double Seconds() const
    {
        const double quit = m_quit.load();
        const double closed = m_closed.load();
        return quit > 0 && closed > 0 ? closed - quit : -1.0;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || m_watching)
            return QObject::eventFilter(watched, event);
        auto *progress = qobject_cast<AutoModeProgressDialog *>(watched);
        if (!progress)
            return QObject::eventFilter(watched, event);
        const QList<EncryptThread *> jobs = m_window->findChildren<EncryptThread *>();
        for (EncryptThread *job : jobs) {
            if (!job->isRunning())
                continue;
            m_watching = true;
            connect(
                job, &EncryptThread::Signal_QuitDialog, this,
                [this] { m_quit.store(bench::Now()); }, Qt::DirectConnection);
            connect(
                progress, &QDialog::finished, this, [this] { m_closed.store(bench::Now()); },
                Qt::DirectConnection);
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QObject *m_window;
    bool m_watching = false;
    std::atomic<double> m_quit{0};
    std::atomic<double> m_closed{0};
};

} // namespace

// The widget opens its state to its road tests; the benchmark stands in for
// them to put a logged-in user and the folders in place.
class TestRoads
{
public:
    static void Prepare(VorlSourceDlg *dlg, const QString &curDir, const QString &backupDir)
    {
        dlg->m_userName = QStringLiteral("bench");
        dlg->m_passwd = QString::fromLatin1(kPassword);
        dlg->m_bLoggedIn = true;
        dlg->m_backupDir = backupDir;
        dlg->m_curDir = curDir;
    }
    static QStringList FileList(VorlSourceDlg *dlg) { return dlg->m_fileList; }
    static int Rows(VorlSourceDlg *dlg);
};

#include "containview.h"

int TestRoads::Rows(VorlSourceDlg *dlg)
{
    return dlg->m_containView->rowCount();
}

namespace {

// The working widget the roads run in: alone, as the table rows compare it,
// or inside the program's own main window (maximized, with its style sheet)
// when TOLVA_BENCH_MAIN_WINDOW is set, to see what a user's window costs.
struct Window
{
    std::unique_ptr<QWidget> top;
    VorlSourceDlg *dlg = nullptr;
    VorlSourceDlg *get() const { return dlg; }
};

Window NewWindow()
{
    Window window;
    if (qEnvironmentVariableIsSet("TOLVA_BENCH_MAIN_WINDOW")) {
        auto main = std::make_unique<MainWindow>();
        window.dlg = main->findChild<VorlSourceDlg *>();
        window.top = std::move(main);
    } else {
        auto dlg = std::make_unique<VorlSourceDlg>();
        dlg->resize(1200, 800);
        dlg->show();
        window.dlg = dlg.get();
        window.top = std::move(dlg);
    }
    QCoreApplication::processEvents();
    return window;
}

// One encryption road over the folder src; seconds, negative on failure.
double RoadEncrypt(VorlSourceDlg *dlg, const QString &src, const QString &backupDir,
                   QStringList *taken = nullptr, double *closing = nullptr)
{
    TestRoads::Prepare(dlg, QFileInfo(src).absolutePath(), backupDir);
    const QString container =
        backupDir + QLatin1Char('/') + QFileInfo(src).fileName() + QStringLiteral(".ENC");
    QFile::remove(container);
    Answerer answerer;
    CloseWatch watch(dlg);
    QString payload = src + QLatin1Char(';');
    QString dest = backupDir;
    ReadyForRun();
    const double t0 = bench::Now();
    dlg->Slot_Encript(payload, dest);
    const double s = bench::Now() - t0;
    if (taken)
        *taken = TestRoads::FileList(dlg);
    if (closing)
        *closing = watch.Seconds();
    return QFileInfo::exists(container) ? s : -1.0;
}

double RoadDecrypt(VorlSourceDlg *dlg, const QString &container, const QString &restoreDir,
                   int expectedRows, double *closing = nullptr)
{
    QDir().mkpath(restoreDir);
    TestRoads::Prepare(dlg, restoreDir, QString());
    Answerer answerer;
    CloseWatch watch(dlg);
    QString enFile = container;
    ReadyForRun();
    const double t0 = bench::Now();
    dlg->Slot_Decription(enFile);
    const double s = bench::Now() - t0;
    if (closing)
        *closing = watch.Seconds();
    return TestRoads::Rows(dlg) == expectedRows ? s : -1.0;
}

QString Figures(double road, double job)
{
    return QStringLiteral("road %1 s; job %2 s").arg(road, 0, 'f', 3).arg(job, 0, 'f', 3);
}

// The slowest closing of each road's progress dialog seen on a shape; a
// negative value where none was timed.
struct Closing
{
    QString shape;
    double encryption = -1;
    double decryption = -1;
};

void Worst(double *worst, double seconds, bool *missed)
{
    if (seconds < 0)
        *missed = true;
    else
        *worst = std::max(*worst, seconds);
}

bool Compare(const char *name, const QString &src, const QString &work, int rounds,
             std::vector<Closing> *closings)
{
    const QString backup = work + QStringLiteral("/backup");
    const QString jobBackup = work + QStringLiteral("/jobbackup");
    QDir().mkpath(backup);
    QDir().mkpath(jobBackup);
    const QString container =
        backup + QLatin1Char('/') + QFileInfo(src).fileName() + QStringLiteral(".ENC");
    const QString restore = work + QStringLiteral("/restore");
    const Window dlg = NewWindow();

    // The job alone packs the very list the road's tidy-up pass took.
    QStringList files;
    if (RoadEncrypt(dlg.get(), src, backup, &files) < 0 || files.isEmpty()) {
        std::fprintf(stderr, "bench_gui_roads: the first road over %s failed\n", name);
        return false;
    }
    const int count = int(files.size());
    g_warmDir = work;
    g_warmBytes = bench::TotalBytes(files) * 9 / 8;
    bool ok = true;
    auto check = [&ok](double s) {
        if (s < 0)
            ok = false;
        return s < 0 ? 1e9 : s;
    };
    Closing closing{QString::fromUtf8(name), -1, -1};
    bool missed = false;
    const std::vector<double> best = bench::BestOfAlternating(
        rounds, {[&] {
                     double seconds = -1;
                     const double s = check(RoadEncrypt(dlg.get(), src, backup, nullptr, &seconds));
                     Worst(&closing.encryption, seconds, &missed);
                     return s;
                 },
                 [&] {
                     QFile::remove(jobBackup + QStringLiteral("/bench.ENC"));
                     return check(JobEncrypt(files, QFileInfo(src).absolutePath(), jobBackup,
                                             QStringLiteral("bench")));
                 },
                 [&] {
                     bench::RemoveTree(restore);
                     double seconds = -1;
                     const double s =
                         check(RoadDecrypt(dlg.get(), container, restore, count, &seconds));
                     Worst(&closing.decryption, seconds, &missed);
                     bench::RemoveTree(restore);
                     return s;
                 },
                 [&] {
                     bench::RemoveTree(restore);
                     const double s = check(JobDecrypt(container, restore));
                     bench::RemoveTree(restore);
                     return s;
                 }});
    QFile::remove(container);
    QFile::remove(jobBackup + QStringLiteral("/bench.ENC"));
    if (!ok) {
        std::fprintf(stderr, "bench_gui_roads: a run over %s failed\n", name);
        return false;
    }
    std::printf("%s: encryption road %.3f s, job %.3f s; decryption road %.3f s, job %.3f s "
                "(best of %d)\n",
                name, best[0], best[1], best[2], best[3], rounds);
    const QByteArray enc = QByteArray("encryption road in the widget, ") + name;
    const QByteArray dec = QByteArray("decryption road in the widget, ") + name;
    bench::TableRow(enc.constData(), "container job alone", Figures(best[0], best[1]),
                    best[1] / best[0], 0.9);
    bench::TableRow(dec.constData(), "container job alone", Figures(best[2], best[3]),
                    best[3] / best[2], 0.9);
    if (missed)
        std::fprintf(stderr,
                     "bench_gui_roads: a job over %s ended before its dialog showed; "
                     "that closing was not timed\n",
                     name);
    closings->push_back(closing);
    return true;
}

// One row for the closing of both roads' dialogs over every shape: the
// slowest one counts.
void ClosingRow(const std::vector<Closing> &closings, int rounds)
{
    QStringList parts;
    double worst = -1;
    for (const Closing &c : closings) {
        const auto text = [](double s) {
            return s < 0 ? QStringLiteral("-") : QString::asprintf("%.3f s", s);
        };
        parts << QStringLiteral("%1: encryption %2, decryption %3")
                     .arg(c.shape, text(c.encryption), text(c.decryption));
        worst = std::max({worst, c.encryption, c.decryption});
    }
    const QString figures =
        parts.join(QStringLiteral("; ")) + QStringLiteral(" (slowest of %1 rounds)").arg(rounds);
    if (worst < 0) {
        bench::Row("the road's dialog closing after the job's end", "-", figures,
                   QStringLiteral("-"), QStringLiteral("<= 0.10 s"), "NOT RUN");
        return;
    }
    bench::SecondsRow("the road's dialog closing after the job's end", figures, worst, 0.1);
}

double ChildPeak(const QStringList &args, const QString &outputPath)
{
    const bench::ChildResult r = bench::RunChild(args, outputPath);
    if (!r.ok) {
        std::fprintf(stderr, "bench_gui_roads: child %s failed\n",
                     args.join(QLatin1Char(' ')).toLocal8Bit().constData());
        return -1;
    }
    std::printf("child %s: VmHWM %.1f MiB, wait4 ru_maxrss %.1f MiB\n",
                args.mid(1).join(QLatin1Char(' ')).toLocal8Bit().constData(), r.ownPeakMiB,
                r.peakMiB);
    return r.ownPeakMiB;
}

bool Memory(const QString &work, const QString &bigFile)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString one = work + QStringLiteral("/mem/one");
    const QString ten = work + QStringLiteral("/mem/ten");
    QDir().mkpath(one);
    QDir().mkpath(ten);
    // Ten names for the same 100 MiB: ten files of the largest size the
    // selection takes, without 1 GiB more of source on disk.
    bool made = QFile::link(bigFile, one + QStringLiteral("/big.bin"));
    for (int i = 0; i < 10 && made; ++i)
        made = QFile::link(bigFile, ten + QStringLiteral("/big%1.bin").arg(i));
    if (!made)
        return false;
    const QString backup = work + QStringLiteral("/membackup");
    QDir().mkpath(backup);
    double peak[2][2] = {}; // [encrypt, decrypt][100 MiB, 1 GiB]
    const QString sources[2] = {one, ten};
    for (int k = 0; k < 2; ++k) {
        peak[0][k] = ChildPeak(
            {self, QStringLiteral("--one-road"), QStringLiteral("encrypt"), sources[k], backup},
            work + QStringLiteral("/child.out"));
        const QString container =
            backup + QLatin1Char('/') + QFileInfo(sources[k]).fileName() + QStringLiteral(".ENC");
        const QString restore = work + QStringLiteral("/memrestore");
        peak[1][k] = ChildPeak(
            {self, QStringLiteral("--one-road"), QStringLiteral("decrypt"), container, restore},
            work + QStringLiteral("/child.out"));
        bench::RemoveTree(restore);
        QFile::remove(container);
    }
    bench::RemoveTree(work + QStringLiteral("/mem"));
    if (peak[0][0] < 0 || peak[0][1] < 0 || peak[1][0] < 0 || peak[1][1] < 0)
        return false;
    std::printf("peak RSS: encryption road %.1f / %.1f MiB, decryption road %.1f / %.1f MiB "
                "(100 MiB / 1 GiB)\n",
                peak[0][0], peak[0][1], peak[1][0], peak[1][1]);
    bench::MemoryRow("encryption road in the widget", peak[0][0], peak[0][1], 4.0);
    bench::MemoryRow("decryption road in the widget", peak[1][0], peak[1][1], 4.0);
    return true;
}

int OneRoad(const QStringList &args)
{
    const Window dlg = NewWindow();
    bool done = false;
    if (args.size() == 4 && args[1] == QLatin1String("encrypt")) {
        done = RoadEncrypt(dlg.get(), args[2], args[3]) >= 0;
    } else if (args.size() == 4 && args[1] == QLatin1String("decrypt")) {
        RoadDecrypt(dlg.get(), args[2], args[3], 0);
        done = TestRoads::Rows(dlg.get()) > 0;
    } else {
        std::fprintf(stderr, "usage: bench_gui_roads [--one-road encrypt SRCDIR BACKUP | "
                             "--one-road decrypt CONTAINER RESTOREDIR]\n");
        return 2;
    }
    bench::PrintOwnPeak();
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless a platform is asked for (xcb under Xvfb, to profile
    // the real window).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and may write its settings and user database; keep
    // them away from the user's own, in a folder removed at the end.
    QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/tolva-bench-gui-XXXXXX"));
    if (!sandbox.isValid())
        return 1;
    const QString work = sandbox.path();
    QDir(work).mkpath(QStringLiteral("home"));
    QDir(work).mkpath(QStringLiteral("config"));
    qputenv("HOME", QFile::encodeName(work + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/config")));
    QDir::setCurrent(work);

    QApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (!args.isEmpty() && args[0] == QLatin1String("--one-road"))
        return OneRoad(args);

    const int rounds = bench::Rounds();
    const QString small = work + QStringLiteral("/src/small");
    const QString bigDir = work + QStringLiteral("/src/bigone");
    const QString mixed = work + QStringLiteral("/src/mixed");
    QDir().mkpath(bigDir);
    const QString bigFile = bigDir + QStringLiteral("/big.bin");
    if (bench::MakeSmallFiles(small, 10000, 10240).size() != 10000 ||
        bench::MakeMixedFiles(mixed, 200, 2024).size() != 200 ||
        !bench::WriteFile(bigFile, bench::Pattern(100 * 1024 * 1024, 7))) {
        std::fprintf(stderr, "bench_gui_roads: cannot generate the data in %s\n",
                     work.toLocal8Bit().constData());
        return 1;
    }
    // Memory first, while this process is small: a child's peak as the
    // kernel reports it includes what the parent held when it spawned it.
    bool ok = Memory(work, bigFile);
    std::vector<Closing> closings;
    ok = Compare("10,000 files of 10 KiB", small, work, rounds, &closings) && ok;
    ok = Compare("one file of 100 MiB", bigDir, work, rounds, &closings) && ok;
    ok = Compare("200 files of 0.5-8 MiB", mixed, work, rounds, &closings) && ok;
    ClosingRow(closings, rounds);
    return ok ? 0 : 1;
}

#include "moc_benchowner.cpp"
