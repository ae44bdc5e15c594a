#include "analysisselectsrcthread.h"
#include "jobowner.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the widget that starts the walk: only the result fields
// matter here.
class WalkOwner : public QObject, public JobOwner
{
public:
    QString GetCurDir() const override { return {}; }
    QString GetBackupDir() const override { return {}; }
    QString GetEnFileName() const override { return {}; }
    int GetCryptMode() const override { return 0; }
    QString GetLoginUser() const override { return {}; }
    QString GetLoginPasswd() const override { return {}; }
    QStringList &FileList() override { return m_fileList; }
    quint64 &TotalSize() override { return m_totalSize; }
    QObject *OwnerObject() override { return this; }
    void ConnectJobReports(EncryptThread *, bool) override {} // the walk sends no reports

    QStringList m_fileList;
    quint64 m_totalSize = 0;
};

// Records every signal of the walk in the order emitted. The connections are
// direct, so the record is complete once the thread has finished.
class SignalLog
{
public:
    explicit SignalLog(AnalysisSelectSrcThread *thread)
    {
        QObject::connect(
            thread, qOverload<const QString &>(&AnalysisSelectSrcThread::Signal_SetLabelText),
            thread, [this](const QString &path) { Add(QStringLiteral("path ") + path); },
            Qt::DirectConnection);
        QObject::connect(
            thread, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText), thread,
            [this](int n) { Add(QStringLiteral("number ") + QString::number(n)); },
            Qt::DirectConnection);
        QObject::connect(
            thread, &AnalysisSelectSrcThread::Signal_QuitDialog, thread,
            [this] { Add(QStringLiteral("quit")); }, Qt::DirectConnection);
    }

    QStringList Entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }

    QList<int> Numbers() const
    {
        QList<int> numbers;
        for (const QString &e : Entries())
            if (e.startsWith(QLatin1String("number ")))
                numbers.append(e.mid(7).toInt());
        return numbers;
    }

private:
    void Add(const QString &entry)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append(entry);
    }

    mutable QMutex m_mutex;
    QStringList m_entries;
};

void MakeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    // resize leaves a sparse file, so the large sizes cost no disk space.
    QVERIFY(f.resize(size));
}

void RunToEnd(AnalysisSelectSrcThread &thread)
{
    thread.start(QThread::InheritPriority);
    QVERIFY(thread.wait(60000));
}

} // namespace

class TestAnalysisSelectSrcThread : public QObject
{
    Q_OBJECT
private slots:
    void workedExample();
    void singleSource_data();
    void singleSource();
    void numberingRunsOnAcrossSources();
    void constructorEmptiesListAndKeepsTotal();
    void hiddenEntriesInsideFolderLeftOut();
    void linkToFolderIsFollowed();
    void linkCycleEnds();
    void stopOrContinueWhileWaiting_data();
    void stopOrContinueWhileWaiting();
    void stopBeforeStartTakesNothing();
    void listDirFilesListsFoldersFirst();
    void listDirFilesEndsOnLinkCycle();
};

void TestAnalysisSelectSrcThread::workedExample()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString f = tmp.filePath(QStringLiteral("F"));
    MakeFile(f + "/a.txt", 10);
    MakeFile(f + "/B.txt", 0);
    MakeFile(f + "/s/c.txt", 5);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({f}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    const QStringList expected = {
        "path " + f + "/a.txt",
        "path " + f + "/a.txt",
        "number 1",
        "path " + f + "/B.txt",
        "path " + f + "/s",
        "path " + f + "/s/c.txt",
        "path " + f + "/s/c.txt",
        "number 2",
        "quit",
    };
    QCOMPARE(log.Entries(), expected);
    QCOMPARE(owner.m_fileList, QStringList({f + "/a.txt", f + "/s/c.txt"}));
    QCOMPARE(owner.m_totalSize, quint64(15));
    QVERIFY(!thread.IsStopped());
}

void TestAnalysisSelectSrcThread::singleSource_data()
{
    // size < 0: the path is not created.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("taken");

    QTest::newRow("one byte") << qint64(1) << true;
    QTest::newRow("exactly 100 MiB") << qint64(104857600) << true;
    QTest::newRow("one byte over 100 MiB") << qint64(104857601) << false;
    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("missing path") << qint64(-1) << false;
}

void TestAnalysisSelectSrcThread::singleSource()
{
    QFETCH(qint64, size);
    QFETCH(bool, taken);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("file.bin"));
    if (size >= 0)
        MakeFile(path, size);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({path}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    if (taken) {
        QCOMPARE(log.Entries(), QStringList({"path " + path, "number 1", "quit"}));
        QCOMPARE(owner.m_fileList, QStringList{path});
        QCOMPARE(owner.m_totalSize, quint64(size));
    } else {
        // Passed over silently: nothing but the end of the walk.
        QCOMPARE(log.Entries(), QStringList{"quit"});
        QVERIFY(owner.m_fileList.isEmpty());
        QCOMPARE(owner.m_totalSize, quint64(0));
    }
}

void TestAnalysisSelectSrcThread::numberingRunsOnAcrossSources()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString one = tmp.filePath(QStringLiteral("one.txt"));
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    const QString two = tmp.filePath(QStringLiteral("two.txt"));
    MakeFile(one, 3);
    MakeFile(dir + "/x", 1);
    MakeFile(dir + "/empty", 0);
    MakeFile(dir + "/sub/y", 2);
    MakeFile(two, 4);

    WalkOwner owner;
    const QStringList sources = {one, dir, tmp.filePath(QStringLiteral("missing")), two, one};
    AnalysisSelectSrcThread thread(sources, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    // A source dropped twice is taken twice, as dropped.
    QCOMPARE(owner.m_fileList, QStringList({one, dir + "/sub/y", dir + "/x", two, one}));
    QCOMPARE(log.Numbers(), QList<int>({1, 2, 3, 4, 5}));
    QCOMPARE(log.Numbers().last(), owner.m_fileList.size());
    QCOMPARE(owner.m_totalSize, quint64(3 + 2 + 1 + 4 + 3));
    QCOMPARE(log.Entries().last(), QStringLiteral("quit"));
}

void TestAnalysisSelectSrcThread::constructorEmptiesListAndKeepsTotal()
{
    WalkOwner owner;
    owner.m_fileList = {QStringLiteral("/old/entry")};
    owner.m_totalSize = 7;
    AnalysisSelectSrcThread thread({}, &owner);
    QVERIFY(owner.m_fileList.isEmpty());
    QCOMPARE(owner.m_totalSize, quint64(7));
    QCOMPARE(thread.parent(), &owner);

    SignalLog log(&thread);
    RunToEnd(thread);
    QCOMPARE(log.Entries(), QStringList{"quit"});
    QCOMPARE(owner.m_totalSize, quint64(7));
}

void TestAnalysisSelectSrcThread::hiddenEntriesInsideFolderLeftOut()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    MakeFile(dir + "/.hidden", 5);
    MakeFile(dir + "/.hiddendir/inner", 5);
    MakeFile(dir + "/seen", 1);
    const QString hiddenDropped = tmp.filePath(QStringLiteral(".dropped"));
    MakeFile(hiddenDropped, 2);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({dir, hiddenDropped}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    QCOMPARE(owner.m_fileList, QStringList({dir + "/seen", hiddenDropped}));
    for (const QString &e : log.Entries())
        QVERIFY2(!e.contains(QLatin1String("hidden")), qPrintable(e));
}

void TestAnalysisSelectSrcThread::linkToFolderIsFollowed()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString other = tmp.filePath(QStringLiteral("other"));
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    MakeFile(other + "/z", 4);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::link(other, dir + "/link"));

    WalkOwner owner;
    AnalysisSelectSrcThread thread({dir}, &owner);
    RunToEnd(thread);

    QCOMPARE(owner.m_fileList, QStringList{dir + "/link/z"});
}

void TestAnalysisSelectSrcThread::linkCycleEnds()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString f = tmp.filePath(QStringLiteral("F"));
    MakeFile(f + "/a", 1);
    MakeFile(f + "/s/b", 1);
    QVERIFY(QDir().mkpath(f + "/t"));
    QVERIFY(QFile::link(f, f + "/s/up"));         // back to the dropped folder
    QVERIFY(QFile::link(f + "/t", f + "/t/me"));  // a folder linking to itself
    QVERIFY(QFile::link(f + "/t", f + "/s/toT")); // s and t link to each other
    QVERIFY(QFile::link(f + "/s", f + "/t/toS"));

    WalkOwner owner;
    AnalysisSelectSrcThread thread({f}, &owner);
    SignalLog log(&thread);
    RunToEnd(thread);

    // A link is cut only where it leads back into a folder of its own
    // descent; t reached through s, and s through t, are walked once each.
    QCOMPARE(owner.m_fileList, QStringList({f + "/a", f + "/s/b", f + "/t/toS/b"}));
    QVERIFY(log.Entries().contains("path " + f + "/s/up"));
    QVERIFY(log.Entries().contains("path " + f + "/t/me"));
    QCOMPARE(log.Entries().last(), QStringLiteral("quit"));
}

void TestAnalysisSelectSrcThread::stopOrContinueWhileWaiting_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("stop confirmed") << true;
    QTest::newRow("stop declined") << false;
}

void TestAnalysisSelectSrcThread::stopOrContinueWhileWaiting()
{
    QFETCH(bool, confirm);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("dir"));
    for (const char *name : {"f1", "f2", "f3", "f4"})
        MakeFile(dir + '/' + name, 1);
    const QString later = tmp.filePath(QStringLiteral("later"));
    MakeFile(later, 1);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({dir, later}, &owner);
    SignalLog log(&thread);
    // The user presses Cancel right after the second file was taken; the
    // worker must wait at its next check point until the answer comes.
    QSemaphore paused;
    connect(
        &thread, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText), &thread,
        [&](int n) {
            if (n == 2) {
                thread.Slot_WaitForConfirmStop();
                paused.release();
            }
        },
        Qt::DirectConnection);

    thread.start(QThread::InheritPriority);
    QVERIFY(paused.tryAcquire(1, 60000));
    // While the question is open the walk takes nothing more.
    QVERIFY(!thread.wait(200));
    QCOMPARE(log.Numbers(), QList<int>({1, 2}));

    if (confirm)
        thread.Slot_ConfirmStop();
    else
        thread.Slot_ContinueProcessing();
    QVERIFY(thread.wait(60000));

    QCOMPARE(thread.IsStopped(), confirm);
    QCOMPARE(log.Entries().last(), QStringLiteral("quit"));
    if (confirm) {
        QCOMPARE(owner.m_fileList, QStringList({dir + "/f1", dir + "/f2"}));
        QCOMPARE(log.Numbers(), QList<int>({1, 2}));
        // Nothing announced after the stop: the last file taken is followed
        // only by the end of the walk.
        const QStringList e = log.Entries();
        QCOMPARE(e.at(e.size() - 2), QStringLiteral("number 2"));
    } else {
        QCOMPARE(owner.m_fileList,
                 QStringList({dir + "/f1", dir + "/f2", dir + "/f3", dir + "/f4", later}));
        QCOMPARE(log.Numbers(), QList<int>({1, 2, 3, 4, 5}));
    }
}

void TestAnalysisSelectSrcThread::stopBeforeStartTakesNothing()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("f"));
    MakeFile(path, 1);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({path}, &owner);
    SignalLog log(&thread);
    thread.Slot_ConfirmStop();
    RunToEnd(thread);

    QVERIFY(owner.m_fileList.isEmpty());
    QCOMPARE(log.Entries(), QStringList{"quit"});
}

void TestAnalysisSelectSrcThread::listDirFilesListsFoldersFirst()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString d = tmp.filePath(QStringLiteral("d"));
    MakeFile(d + "/b", 0); // no size limit here: empty files are listed too
    MakeFile(d + "/A", 1);
    MakeFile(d + "/z/inner", 1);
    MakeFile(d + "/.hidden", 1);

    WalkOwner owner;
    AnalysisSelectSrcThread thread({}, &owner);
    SignalLog log(&thread);
    QStringList list;
    thread.ListDirFiles(d, &list);
    thread.ListDirFiles(tmp.filePath(QStringLiteral("missing")), &list);

    QCOMPARE(list, QStringList({d + "/z/inner", d + "/A", d + "/b"}));
    QCOMPARE(log.Numbers(), QList<int>({1, 2, 3}));
    QCOMPARE(owner.m_totalSize, quint64(0));
}

void TestAnalysisSelectSrcThread::listDirFilesEndsOnLinkCycle()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString d = tmp.filePath(QStringLiteral("d"));
    MakeFile(d + "/s/f", 1);
    QVERIFY(QFile::link(d, d + "/s/up"));

    WalkOwner owner;
    AnalysisSelectSrcThread thread({}, &owner);
    QStringList list;
    thread.ListDirFiles(d, &list);
    QCOMPARE(list, QStringList{d + "/s/f"});
}

QTEST_GUILESS_MAIN(TestAnalysisSelectSrcThread)
#include "tst_analysisselectsrcthread.moc"
