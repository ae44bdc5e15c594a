// Runs one container job in a process of its own, so that a test can kill it
// while the container or a restored file is half written.
//
//   faulthelper encrypt <curDir> <backupDir> <name> <pauseFile> <file>...
//   faulthelper decrypt <container> <curDir> <pauseFile>
//
// Once the first block of file number <pauseFile> has been written, the job
// is paused at its next check point and the line "PAUSED" goes to standard
// output. A line on standard input then decides: "continue" lets the job
// finish, "stop" confirms a stop. The exit code tells the outcome: 0 done,
// 1 stopped, 2 failed, 3 bad arguments; a failed job's text for the user
// is the last line on standard output. A <pauseFile> of -1 never pauses.
//
// It starts as the program does: a file-size limit fails the job.

#include "encryptthread.h"
#include "fakejobowner.h"
#include "platforminfo.h"
#include "threadend.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: faulthelper encrypt <curDir> <backupDir> <name> <pauseFile> "
                         "<file>... | decrypt <container> <curDir> <pauseFile>\n");
    return 3;
}

} // namespace

int main(int argc, char *argv[])
{
    Platform::IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();

    FakeJobOwner owner;
    EncryptThread *job = nullptr;
    int pauseFile = -1;
    bool ok = false;
    if (args.at(0) == QLatin1String("encrypt") && args.size() >= 6) {
        owner.curDir = args.at(1);
        owner.backupDir = args.at(2);
        owner.enFileName = args.at(3);
        owner.cryptMode = 0;
        owner.loginUser = QStringLiteral("helper");
        owner.loginPasswd = QStringLiteral("Pw-faulthelper-7");
        pauseFile = args.at(4).toInt(&ok);
        job = new EncryptThread(args.mid(5), &owner);
    } else if (args.at(0) == QLatin1String("decrypt") && args.size() == 4) {
        owner.curDir = args.at(2);
        owner.cryptMode = 1;
        pauseFile = args.at(3).toInt(&ok);
        job = new EncryptThread(args.at(1), &owner);
    }
    if (!job || !ok)
        return Usage();

    // Direct, so the pause is set by the worker itself before it can reach
    // its next check point.
    std::atomic<bool> paused{false};
    QObject::connect(
        job, &EncryptThread::Signal_HandlePro, job,
        [job, pauseFile, &paused](int row, int) {
            if (row != pauseFile || paused.exchange(true))
                return;
            job->Slot_WaitForConfirmStop();
            std::fputs("PAUSED\n", stdout);
            std::fflush(stdout);
        },
        Qt::DirectConnection);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, job, [job, &input] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            // The test went away: never leave a paused job behind.
            input.setEnabled(false);
            job->Slot_ConfirmStop();
            return;
        }
        if (QByteArray(line).trimmed() == "stop")
            job->Slot_ConfirmStop();
        else
            job->Slot_ContinueProcessing();
    });
    QObject::connect(job, &EncryptThread::Signal_QuitDialog, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    ThreadEnd end(job);
    job->start();
    app.exec();
    end.Wait();
    switch (job->outcome()) {
    case EncryptThread::Outcome::Done:
        return 0;
    case EncryptThread::Outcome::Stopped:
        return 1;
    case EncryptThread::Outcome::Failed:
        break;
    }
    std::printf("%s\n", job->failureReason().toLocal8Bit().constData());
    return 2;
}
