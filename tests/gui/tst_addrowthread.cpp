/*
 * Tests that an AddRowThread built with a JobOwner reports each path of the owner's file list to
 * the owner's AddRowEn slot and then calls CountOver(true) once. RowSink records every row and the
 * thread it arrived in, and snapshots the rows when the end arrives, so the tests can check order
 * and delivery thread. The thread is created with the sink as its QObject parent. Each test waits
 * for the sink's done signal, then for the thread itself to finish.
 */
#include "addrowthread.h"
#include "jobowner.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

// Receives the rows in the GUI thread, as the working widget does.
class RowSink : public QObject, public JobOwner
{
    Q_OBJECT
public:
    QString GetCurDir() const override { return QString(); }
    QString GetBackupDir() const override { return QString(); }
    QString GetEnFileName() const override { return QString(); }
    int GetCryptMode() const override { return 0; }
    QString GetLoginUser() const override { return QString(); }
    QString GetLoginPasswd() const override { return QString(); }
    QStringList &FileList() override { return m_fileList; }
    quint64 &TotalSize() override { return m_totalSize; }
    QObject *OwnerObject() override { return this; }
    void ConnectJobReports(EncryptThread *, bool) override {} // no container job here

    // Storage behind the references FileList() and TotalSize() hand out; the tests fill m_fileList
    // before the thread is constructed.
    QStringList m_fileList;
    quint64 m_totalSize = 0;
    QStringList rows;
    QStringList rowsAtEnd;
    // The thread each AddRowEn call ran in; the tests compare these with the GUI thread to show
    // the rows come through queued delivery.
    QList<QThread *> rowThreads;
    int ends = 0;
    bool lastOver = false;

signals:
    void done();

public slots:
    void AddRowEn(QString file)
    {
        rows << file;
        rowThreads << QThread::currentThread();
    }
    void CountOver(bool bOver)
    {
        ++ends;
        lastOver = bOver;
        // Snapshot taken at the end, so any row arriving after CountOver would make rowsAtEnd
        // differ from the full list.
        rowsAtEnd = rows;
        emit done();
    }
};

class TestAddRowThread : public QObject
{
    Q_OBJECT
private slots:
    void listsEveryFileThenEnds_data();
    void listsEveryFileThenEnds();
    void worksFromItsOwnCopy();
    void isAChildOfTheOwner();
};

void TestAddRowThread::listsEveryFileThenEnds_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{"/a/b.txt"};
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("/data/照片/%1.jpg").arg(i);
    QTest::newRow("many, Chinese names") << many;
    // A repeated path must arrive twice; nothing is merged.
    QTest::newRow("same path twice") << QStringList{"/x", "/x"};
}

void TestAddRowThread::listsEveryFileThenEnds()
{
    QFETCH(QStringList, files);
    RowSink sink;
    sink.m_fileList = files;
    // Never deleted here: the sink is its parent, so leaving this scope deletes it, after
    // thread->wait has confirmed it finished.
    auto *thread = new AddRowThread(&sink);
    QSignalSpy done(&sink, &RowSink::done);
    thread->start(QThread::InheritPriority);
    // Waiting on the spy runs the event loop, which is what delivers the queued AddRowEn and
    // CountOver calls.
    QVERIFY(done.wait(10000));
    QVERIFY(thread->wait(10000));
    QCOMPARE(sink.ends, 1);
    QVERIFY(sink.lastOver);
    // Every row arrived before the end, in list order, in the GUI thread.
    QCOMPARE(sink.rowsAtEnd, files);
    for (QThread *t : std::as_const(sink.rowThreads))
        QCOMPARE(t, QThread::currentThread());
}

void TestAddRowThread::worksFromItsOwnCopy()
{
    RowSink sink;
    sink.m_fileList = QStringList{"/one", "/two"};
    auto *thread = new AddRowThread(&sink);
    // Changing the owner's list after construction must not change the rows, so the thread works
    // from the list as it was when constructed.
    sink.m_fileList.clear();
    sink.m_fileList << "/changed";
    QSignalSpy done(&sink, &RowSink::done);
    thread->start(QThread::InheritPriority);
    QVERIFY(done.wait(10000));
    QVERIFY(thread->wait(10000));
    QCOMPARE(sink.rows, (QStringList{"/one", "/two"}));
}

void TestAddRowThread::isAChildOfTheOwner()
{
    QPointer<AddRowThread> thread;
    {
        RowSink sink;
        thread = new AddRowThread(&sink);
        QCOMPARE(thread->parent(), &sink);
        QVERIFY(!thread->IsStopped());
    }
    // The QPointer turns null because the sink's destructor deleted its child thread.
    QVERIFY(thread.isNull());
}

QTEST_MAIN(TestAddRowThread)
#include "tst_addrowthread.moc"
