#include "encryptreports.h"
#include "encryptthread.h"
#include "fakejobowner.h"
#include "jobfixture.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

using namespace JobFixture;
using Outcome = EncryptThread::Outcome;

namespace {

// Every signal of a job that has a receiver in the window, as the job's own
// thread emits it: the order the receivers must see.
class EmittedLog
{
public:
    explicit EmittedLog(EncryptThread *job)
    {
        const Qt::ConnectionType direct = Qt::DirectConnection;
        QObject::connect(
            job, &EncryptThread::Siganl_AddDecFile, job,
            [this](const QString &t, const QString &p, int n) {
                Add("AddRowDec", {t, p, n});
            },
            direct);
        QObject::connect(
            job, &EncryptThread::Signal_InsertPro, job,
            [this](int row, int size) {
                Add("InsertPro", {row, size});
            },
            direct);
        QObject::connect(
            job, &EncryptThread::Signal_HandlePro, job,
            [this](int row, int n) {
                Add("HandlePro", {row, n});
            },
            direct);
        QObject::connect(
            job, &EncryptThread::Siganl_UpdateThumbnail, job,
            [this](const QString &f) { Add("Slot_UpdateThumbnail", {f}); }, direct);
        QObject::connect(
            job, &EncryptThread::Signal_SetLabelText, job,
            [this](const QString &text) { Add("Label", {text}); }, direct);
        QObject::connect(
            job, &EncryptThread::Signal_CalculatedEncriptSize, job,
            [this](quint64 n) { Add("Size", {n}); }, direct);
        QObject::connect(
            job, &EncryptThread::Signal_QuitDialog, job, [this] { Add("Quit", {}); }, direct);
    }

    QList<FakeJobOwner::Event> events() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const char *name, const QVariantList &args)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(FakeJobOwner::Event{QString::fromLatin1(name), args, nullptr});
    }

    mutable std::mutex m_mutex;
    QList<FakeJobOwner::Event> m_events;
};

// Counts the events delivered to objects of the GUI thread while it lives.
class EventCounter : public QObject
{
public:
    EventCounter() { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(event);
        if (watched->thread() == qApp->thread())
            ++count;
        return false;
    }
};

QStringList SmallFiles(const QString &dir, int count, int size)
{
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = dir + QStringLiteral("/d%1/f%2.bin").arg(i % 10).arg(i);
        WriteBytes(path, Pattern(size, quint32(i + 1)));
        files.append(path);
    }
    return files;
}

// A job over the folders below dir: packing files from src into backup/box.ENC,
// or restoring that container into restore.
EncryptThread *NewJob(FakeJobOwner *owner, bool decryption, const QStringList &files,
                      const QString &dir)
{
    if (decryption) {
        SetUpDecrypt(owner, dir + QStringLiteral("/restore"));
        return new EncryptThread(dir + QStringLiteral("/backup/box.ENC"), owner);
    }
    SetUpEncrypt(owner, dir + QStringLiteral("/src"), dir + QStringLiteral("/backup"));
    return new EncryptThread(files, owner);
}

bool SameLog(const QList<FakeJobOwner::Event> &seen, const QList<FakeJobOwner::Event> &emitted,
             QString *why)
{
    for (qsizetype i = 0; i < qMin(seen.size(), emitted.size()); ++i) {
        if (seen.at(i).name != emitted.at(i).name || seen.at(i).args != emitted.at(i).args) {
            *why = QStringLiteral("report %1: %2 delivered where %3 was emitted")
                       .arg(i)
                       .arg(seen.at(i).name, emitted.at(i).name);
            return false;
        }
    }
    if (seen.size() != emitted.size()) {
        *why =
            QStringLiteral("%1 reports delivered, %2 emitted").arg(seen.size()).arg(emitted.size());
        return false;
    }
    return true;
}

} // namespace

class TestReportRelay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyReportInOrderForAllReceivers_data();
    void everyReportInOrderForAllReceivers();
    void wakesBoundedByTimeNotByReports_data();
    void wakesBoundedByTimeNotByReports();
    void cutAfterFlushGetsNothingLater();
    void nestedLoopOfAReceiverKeepsTheOrder();
    void reportOfTheReceiversThreadComesAfterThoseWaiting();
    void reportsWithoutReceiversAreNotCarried();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestReportRelay::initTestCase()
{
    // The program runs on the loop Qt chooses, which is GLib's on the
    // desktops the program meets: the order must hold there.
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QVERIFY(dispatcher != nullptr);
    QVERIFY2(dispatcher->inherits("QEventDispatcherGlib"), dispatcher->metaObject()->className());
}

void TestReportRelay::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestReportRelay::cleanup()
{
    m_dir.reset();
}

void TestReportRelay::everyReportInOrderForAllReceivers_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::newRow("2000 small files") << 2000 << 3000;
    QTest::newRow("40 files of many blocks") << 40 << 1100000;
}

// The per-file slots of the owner and the dialog's side, all through the
// job's relay, see one stream: the job's own, report for report, in the GUI
// thread.
void TestReportRelay::everyReportInOrderForAllReceivers()
{
    QFETCH(int, count);
    QFETCH(int, size);
    const QString base = m_dir->filePath(QStringLiteral("src"));
    const QString backup = m_dir->filePath(QStringLiteral("backup"));
    const QString restore = m_dir->filePath(QStringLiteral("restore"));
    QVERIFY(QDir().mkpath(backup) && QDir().mkpath(restore));
    const QStringList files = SmallFiles(base, count, size);

    for (const bool decryption : {false, true}) {
        FakeJobOwner owner;
        EncryptThread *job = NewJob(&owner, decryption, files, m_dir->path());
        const EmittedLog emitted(job);
        QVERIFY(Run(job, &owner));
        QCOMPARE(job->outcome(), Outcome::Done);
        QString why;
        QVERIFY2(SameLog(owner.events, emitted.events(), &why), qPrintable(why));
        QVERIFY(owner.events.size() > count * 4);
        for (const FakeJobOwner::Event &e : std::as_const(owner.events))
            QCOMPARE(e.thread, qApp->thread());
    }
}

void TestReportRelay::wakesBoundedByTimeNotByReports_data()
{
    QTest::addColumn<bool>("decryption");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

// However many reports a job makes, the GUI thread is woken a bounded number
// of times for each interval the job lasts.
void TestReportRelay::wakesBoundedByTimeNotByReports()
{
    QFETCH(bool, decryption);
    const QString base = m_dir->filePath(QStringLiteral("src"));
    const QString backup = m_dir->filePath(QStringLiteral("backup"));
    const QString restore = m_dir->filePath(QStringLiteral("restore"));
    QVERIFY(QDir().mkpath(backup) && QDir().mkpath(restore));
    const QStringList files = SmallFiles(base, 3000, 2500);
    if (decryption)
        QCOMPARE(Pack(files, base, backup), Outcome::Done);

    FakeJobOwner owner;
    EncryptThread *job = NewJob(&owner, decryption, files, m_dir->path());
    qint64 elapsedMs = 0;
    int events = 0;
    {
        const EventCounter counter;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Run(job, &owner));
        elapsedMs = clock.elapsed();
        events = counter.count;
    }
    QCOMPARE(job->outcome(), Outcome::Done);
    // Each interval: a tick of the relay's timer and at most one wake-up;
    // a few more for the job's end and for the test's own loop.
    const qint64 intervals = elapsedMs / ReportRelay::kIntervalMs + 1;
    const qint64 bound = 2 * intervals + 10;
    QVERIFY2(events <= bound, qPrintable(QStringLiteral("%1 events for %2 reports in %3 ms")
                                             .arg(events)
                                             .arg(owner.events.size())
                                             .arg(elapsedMs)));
    QVERIFY(owner.events.size() > 3000 * 5);
}

// What the worker sent before a receiver's link is cut reaches it; nothing
// after. Receivers that stay connected get the whole stream.
void TestReportRelay::cutAfterFlushGetsNothingLater()
{
    // The restoring job's owner has its four per-file slots connected; the
    // labels go elsewhere, as the dialog's do.
    FakeJobOwner owner;
    SetUpDecrypt(&owner, m_dir->path());
    auto *job = new EncryptThread(m_dir->filePath(QStringLiteral("unused.ENC")), &owner);
    QObject dialog;
    QStringList labels;
    QObject::connect(job->reports(), &EncryptReports::Signal_SetLabelText, &dialog,
                     [&labels](const QString &text) { labels << text; });

    QSignalSpy quit(job->reports(), &EncryptReports::Signal_QuitDialog);
    QSemaphore sentBefore;
    QSemaphore cut;
    std::thread worker([&] {
        emit job->Siganl_AddDecFile(QStringLiteral("t"), QStringLiteral("/r/0"), 3);
        emit job->Signal_InsertPro(0, 3);
        emit job->Signal_SetLabelText(QStringLiteral("before"));
        emit job->Signal_HandlePro(0, 3);
        sentBefore.release();
        cut.acquire();
        emit job->Siganl_AddDecFile(QStringLiteral("t"), QStringLiteral("/r/1"), 5);
        emit job->Signal_InsertPro(1, 5);
        emit job->Signal_SetLabelText(QStringLiteral("after"));
        emit job->Signal_HandlePro(1, 5);
        emit job->Siganl_UpdateThumbnail(QStringLiteral("/r/1"));
        emit job->Signal_QuitDialog();
    });
    sentBefore.acquire();
    job->reports()->Flush();
    QVERIFY(QObject::disconnect(job->reports(), nullptr, &owner, nullptr));
    cut.release();
    worker.join();
    QVERIFY(quit.wait(10000));

    QCOMPARE(owner.Names(), (QStringList{"AddRowDec", "InsertPro", "HandlePro"}));
    QCOMPARE(labels, (QStringList{"before", "after"}));
}

// A receiver that runs an event loop of its own meanwhile gets the rest of
// the batch inside it; every report still starts its slot in order.
void TestReportRelay::nestedLoopOfAReceiverKeepsTheOrder()
{
    FakeJobOwner owner;
    SetUpEncrypt(&owner, m_dir->path(), m_dir->path());
    auto *job = new EncryptThread(QStringList{QStringLiteral("/unused")}, &owner);
    QList<int> started;
    bool nested = false;
    QObject::connect(job->reports(), &EncryptReports::Signal_HandlePro, &owner, [&](int row, int) {
        started << row;
        if (row != 3)
            return;
        // Until the reports after this one have come in here.
        nested = true;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (started.size() >= 10)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
    });
    QSignalSpy quit(job->reports(), &EncryptReports::Signal_QuitDialog);
    std::thread worker([job] {
        for (int row = 0; row < 10; ++row)
            emit job->Signal_HandlePro(row, 1);
        emit job->Signal_QuitDialog();
    });
    worker.join();
    QVERIFY(quit.wait(10000));
    QVERIFY(nested);
    QCOMPARE(started, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A report made in the receivers' own thread is delivered at once, and only
// after what the worker sent before it.
void TestReportRelay::reportOfTheReceiversThreadComesAfterThoseWaiting()
{
    FakeJobOwner owner;
    SetUpEncrypt(&owner, m_dir->path(), m_dir->path());
    auto *job = new EncryptThread(QStringList{QStringLiteral("/unused")}, &owner);
    std::thread worker([job] {
        emit job->Signal_InsertPro(0, 2);
        emit job->Signal_HandlePro(0, 1);
    });
    worker.join();
    emit job->Signal_HandlePro(0, 1);
    QCOMPARE(owner.Names(), (QStringList{"InsertPro", "HandlePro", "HandlePro"}));
}

// A report that no receiver takes when it is made costs no event and is
// never delivered, as with a queued signal; one made once a receiver is
// there is.
void TestReportRelay::reportsWithoutReceiversAreNotCarried()
{
    FakeJobOwner owner;
    SetUpEncrypt(&owner, m_dir->path(), m_dir->path());
    auto *job = new EncryptThread(QStringList{QStringLiteral("/unused")}, &owner);
    QSignalSpy quit(job->reports(), &EncryptReports::Signal_QuitDialog);
    QList<int> values;
    int events = 0;
    {
        const EventCounter counter;
        std::thread worker([job] {
            for (int i = 0; i < 1000; ++i)
                emit job->Signal_UpdateEnFileVie();
        });
        worker.join();
        QCoreApplication::processEvents();
        events = counter.count;
    }
    QCOMPARE(events, 0);
    QObject::connect(job->reports(), &EncryptReports::Signal_SuccessEncriptAdding, &owner,
                     [&values](int value) { values << value; });
    std::thread worker([job] {
        emit job->Signal_UpdateEnFileVie();
        emit job->Signal_SuccessEncriptAdding(7);
        emit job->Signal_QuitDialog();
    });
    worker.join();
    QVERIFY(quit.wait(10000));
    QCOMPARE(values, QList<int>{7});
}

QTEST_GUILESS_MAIN(TestReportRelay)
#include "tst_reportrelay.moc"
