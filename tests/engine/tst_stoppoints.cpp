#include "encryptthread.h"
#include "fakejobowner.h"
#include "jobfixture.h"
#include "jobfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace JobFixture;
using Outcome = EncryptThread::Outcome;

namespace {

// A small job: an empty file, one of three blocks, one of a single block.
const QList<qint64> kSizes{0, 2500, 1024};

QString Name(int i)
{
    return QStringLiteral("dir%1/f%1.bin").arg(i);
}

int BlockCount(qint64 size)
{
    return int(EncFileEntry::BlocksFor(quint64(size)).blockCount);
}

// A check point of the job: one per file before its work, then one per block.
struct Point
{
    int file;
    int block; // -1: the file's own check point
};

QList<Point> Points()
{
    QList<Point> points;
    for (int i = 0; i < kSizes.size(); ++i) {
        points.append({i, -1});
        for (int j = 0; j < BlockCount(kSizes.at(i)); ++j)
            points.append({i, j});
    }
    return points;
}

// Asks for a stop just before check point number `at`, from the worker
// thread, and lets the owner's side confirm it later, as the owner's
// question does. The worker is paused at once, so it cannot pass that
// check point before the answer.
class StopAt : public QObject
{
    Q_OBJECT
public:
    StopAt(EncryptThread *job, int at, bool decryption) : m_job(job), m_at(at)
    {
        if (decryption)
            connect(
                job, &EncryptThread::Siganl_AddDecFile, this,
                [this](const QString &, const QString &, int) { Passed(); }, Qt::DirectConnection);
        else
            connect(
                job, &EncryptThread::Siganl_UpdateThumbnail, this,
                [this](const QString &) { Passed(); }, Qt::DirectConnection);
        // A file's first block follows its bar; later blocks follow the
        // previous block, but nothing follows the last one.
        connect(
            job, &EncryptThread::Signal_InsertPro, this,
            [this](int, int size) {
                m_blocksLeft = BlockCount(size);
                if (m_blocksLeft > 0)
                    Passed();
            },
            Qt::DirectConnection);
        connect(
            job, &EncryptThread::Signal_HandlePro, this,
            [this](int, int) {
                if (--m_blocksLeft > 0)
                    Passed();
            },
            Qt::DirectConnection);
    }

    bool Fired() const { return m_fired; }

private:
    void Passed()
    {
        if (m_next++ != m_at || m_fired)
            return;
        m_fired = true;
        m_job->Slot_WaitForConfirmStop();
        QMetaObject::invokeMethod(m_job, &StopableThread::Slot_ConfirmStop, Qt::QueuedConnection);
    }

    EncryptThread *m_job;
    int m_at;
    int m_next = 0;
    int m_blocksLeft = 0;
    std::atomic<bool> m_fired{false};
};

int HandledBlocks(const FakeJobOwner &owner, int file)
{
    int n = 0;
    for (const FakeJobOwner::Event &e : owner.EventsNamed(QStringLiteral("HandlePro")))
        n += e.args.at(0).toInt() == file ? 1 : 0;
    return n;
}

QByteArray Older(int i)
{
    return QByteArray("older content of file ") + QByteArray::number(i);
}

} // namespace

// A stop confirmed at each check point of a small job in turn.
class TestStopPoints : public QObject
{
    Q_OBJECT
private slots:
    void stopWhileWriting_data();
    void stopWhileWriting();
    void stopWhileRestoring_data();
    void stopWhileRestoring();

private:
    static void AddRows();
};

void TestStopPoints::AddRows()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("older");
    const QList<Point> points = Points();
    for (int k = 0; k < points.size(); ++k) {
        const Point &p = points.at(k);
        const QString where = p.block < 0
                                  ? QStringLiteral("file %1").arg(p.file)
                                  : QStringLiteral("file %1 block %2").arg(p.file).arg(p.block);
        QTest::addRow("%s, older files", qPrintable(where)) << k << true;
        QTest::addRow("%s, no older files", qPrintable(where)) << k << false;
    }
}

void TestStopPoints::stopWhileWriting_data()
{
    AddRows();
}

// Writing: the job ends stopped, and no container of that name exists but
// an older one, as it was.
void TestStopPoints::stopWhileWriting()
{
    QFETCH(int, at);
    QFETCH(bool, older);
    const Point point = Points().at(at);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    QStringList files;
    for (int i = 0; i < kSizes.size(); ++i) {
        files.append(src + QLatin1Char('/') + Name(i));
        QVERIFY(WriteBytes(files.last(), Pattern(kSizes.at(i), quint32(i + 1))));
    }
    const QString container = backup + QStringLiteral("/box.ENC");
    QByteArray olderBytes;
    if (older) {
        QCOMPARE(Pack({files.at(1)}, src, backup), Outcome::Done);
        olderBytes = ReadBytes(container);
    }

    FakeJobOwner owner;
    SetUpEncrypt(&owner, src, backup);
    auto *job = new EncryptThread(files, &owner);
    StopAt stop(job, at, false);
    QVERIFY(Run(job, &owner));
    QVERIFY(stop.Fired());
    QCOMPARE(job->outcome(), Outcome::Stopped);
    QVERIFY(job->failureReason().isEmpty());
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));

    // The job ended at that very check point: no later file was started,
    // and the file had exactly the blocks before it.
    for (const FakeJobOwner::Event &e : owner.EventsNamed(QStringLiteral("InsertPro")))
        QVERIFY(e.args.at(0).toInt() < point.file + (point.block < 0 ? 0 : 1));
    QCOMPARE(HandledBlocks(owner, point.file), qMax(point.block, 0));

    QCOMPARE(FilesBelow(backup), older ? QStringList{QStringLiteral("box.ENC")} : QStringList());
    if (older)
        QCOMPARE(ReadBytes(container), olderBytes);
}

void TestStopPoints::stopWhileRestoring_data()
{
    AddRows();
}

// Restoring: the files before the interrupted one are whole, the
// interrupted one and every later one are as they were before the job.
void TestStopPoints::stopWhileRestoring()
{
    QFETCH(int, at);
    QFETCH(bool, older);
    const Point point = Points().at(at);
    const JobFolders dirs;
    const QString src = dirs.src();
    const QString backup = dirs.backup();
    const QString restore = dirs.restore();
    QStringList files;
    for (int i = 0; i < kSizes.size(); ++i) {
        files.append(src + QLatin1Char('/') + Name(i));
        QVERIFY(WriteBytes(files.last(), Pattern(kSizes.at(i), quint32(i + 1))));
        if (older)
            QVERIFY(WriteBytes(restore + QLatin1Char('/') + Name(i), Older(i)));
    }
    QCOMPARE(Pack(files, src, backup), Outcome::Done);

    FakeJobOwner owner;
    SetUpDecrypt(&owner, restore);
    auto *job = new EncryptThread(backup + QStringLiteral("/box.ENC"), &owner);
    StopAt stop(job, at, true);
    QVERIFY(Run(job, &owner));
    QVERIFY(stop.Fired());
    QCOMPARE(job->outcome(), Outcome::Stopped);
    QVERIFY(job->failureReason().isEmpty());
    QCOMPARE(owner.Names().last(), QStringLiteral("Quit"));
    QCOMPARE(HandledBlocks(owner, point.file), qMax(point.block, 0));

    QStringList expected;
    for (int i = 0; i < kSizes.size(); ++i) {
        const QString path = restore + QLatin1Char('/') + Name(i);
        if (i < point.file) {
            QCOMPARE(ReadBytes(path), Pattern(kSizes.at(i), quint32(i + 1)));
            expected.append(Name(i));
        } else if (older) {
            QCOMPARE(ReadBytes(path), Older(i));
            expected.append(Name(i));
        }
    }
    QCOMPARE(FilesBelow(restore), expected);
    // Stopped at its own check point, an entry has not even made its folder.
    if (!older) {
        for (int i = point.file + (point.block < 0 ? 0 : 1); i < kSizes.size(); ++i)
            QVERIFY2(!QFileInfo::exists(restore + QLatin1Char('/') + Name(i).section('/', 0, 0)),
                     qPrintable(Name(i)));
    }
}

QTEST_GUILESS_MAIN(TestStopPoints)
#include "tst_stoppoints.moc"
