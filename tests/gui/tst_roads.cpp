/*
 * Runs whole backup and restore operations through a shown VorlSourceDlg. Source paths dropped as
 * text on m_enFileView start a backup, and a container path dropped on m_fileView starts a
 * restore. A RoadDriver's fields choose the answers to the dialogs it handles, and its kinds,
 * boxes and related lists record what was asked. init builds fresh src, backup and restore folders
 * and a logged-in window for each test, and cleanup destroys them and checks that no override
 * cursor is left. Containers are checked by reading their bytes with Inspect, restored trees by
 * comparing Files maps, and file contents are rebuilt with Pattern. CancelAtFile ties a Cancel
 * press to the worker thread reaching a chosen file.
 */
#include "automodeprogressdialog.h"
#include "bindingpermissions.h"
#include "containview.h"
#include "encheader.h"
#include "encryptthread.h"
#include "enfileinfoview.h"
#include "fileinfoview.h"
#include "gbktext.h"
#include "roaddriver.h"
#include "shellsandbox.h"
#include "vorlsourcedlg.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

// Builds deterministic bytes. The seed is mixed once, then each byte takes bits 16 to 23 of a
// multiply-add recurrence, so the same size and seed always give the same content. This lets a
// test rebuild the expected data, as with Pattern(8000000, 1) for the restored box/0.bin.
QByteArray Pattern(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

// Creates the parent folders first. A failing QVERIFY here returns only from this helper, so the
// calling test runs on and fails at its later comparisons.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Returns an empty array for a file that cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Every file below dir with its content, by relative path.
QMap<QString, QByteArray> Files(const QString &dir)
{
    // Hidden files count too. Keys are relative to dir, such as docs/sub/big.bin, so trees under
    // different roots compare directly.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), ReadFile(path));
    }
    return files;
}

// Appends ';' after every path, so {a, b} gives "a;b;" and an empty list gives an empty text.
QString Payload(const QStringList &paths)
{
    QString text;
    for (const QString &p : paths)
        text += p + QLatin1Char(';');
    return text;
}

// What a container holds, read straight from its bytes.
struct ContainerInfo
{
    // Set when the header's signatures match.
    bool signatures = false;
    // Stays -1 when the file is shorter than a header and nothing was read.
    int count = -1;
    QString user;
    QString password;
    QStringList paths;
    QList<quint32> sizes;
    bool wholeLength = false; // entries and data fill the file exactly
};

// Walks the header, then each fixed-size entry followed by its fileSize bytes of data. For three
// entries of 10, 5000 and 1100000 bytes, the end offset is EncHeader::Size + 3 *
// EncFileEntry::Size + 1105010, and wholeLength holds only if that equals the file length. An
// early return leaves wholeLength false.
ContainerInfo Inspect(const QString &path)
{
    ContainerInfo info;
    const QByteArray bytes = ReadFile(path);
    if (bytes.size() < EncHeader::Size)
        return info;
    const EncHeader header = EncHeader::fromBytes(bytes.constData(), EncHeader::Size);
    info.signatures = header.SignaturesMatch();
    info.count = header.fileCount();
    info.user = GbkText::Decode(header.fieldText(EncHeader::Field::UserName));
    // Taken from ReadEncPassword on the file itself rather than from the header decoded above.
    info.password = ReadEncPassword(path);
    qint64 offset = EncHeader::Size;
    for (int i = 0; i < info.count; ++i) {
        // Stops when an entry would run past the end of the file. The paths and sizes read so far
        // are kept.
        if (offset + EncFileEntry::Size > bytes.size())
            return info;
        EncFileEntry entry;
        memcpy(entry.data(), bytes.constData() + offset, EncFileEntry::Size);
        QByteArray gbk;
        if (!entry.srcPath(&gbk))
            return info;
        info.paths << GbkText::Decode(gbk);
        info.sizes << entry.fileSize();
        // Skips the entry and its data together to reach the next entry.
        offset += EncFileEntry::Size + entry.fileSize();
    }
    info.wholeLength = offset == bytes.size();
    return info;
}

} // namespace

class TestRoads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupAndRestoreRoundTrip();
    void nameProposals_data();
    void nameProposals();
    void nothingTakenEndsQuietly();
    void stopDuringTidyUp();
    void stopAnswerNoLetsBackupFinish();
    void stopDuringBackupKeepsOlderContainer();
    void stopDuringRestoreKeepsEarlierFiles();
    void restoreChecksContainerPasswordOnly();
    void cancelledPasswordEndsRoad();
    void failedBackupSaysSo_data();
    void failedBackupSaysSo();
    void nonContainerRefusedBeforePassword();

private:
    // Drops the text on a view as the window system delivers a drag.
    static void Drop(QAbstractItemView *view, const QString &text);
    void Backup(const QStringList &paths);
    void Restore(const QString &container);
    EncryptThread *LastJob() const;
    // Presses Cancel when file `row` starts, and holds the worker at that
    // file's start until the question has been asked, so the answer always
    // meets the job at that file however fast it runs.
    void CancelAtFile(AutoModeProgressDialog *progress, int row);
    // Maps a name to the backup folder, so "docs" becomes <backup>/docs.ENC.
    QString Container(const QString &name) const
    {
        return m_backup + QLatin1Char('/') + name + QStringLiteral(".ENC");
    }
    int BarsInTable() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VorlSourceDlg> m_dlg;
    std::unique_ptr<RoadDriver> m_driver;
    QString m_src;
    QString m_backup;
    QString m_restore;
};

// Sets the login fields directly, so each road runs as user 张三 with the password "secret" without
// going through a login. The current directory starts at src.
void TestRoads::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir root(m_dir->path());
    root.mkpath(QStringLiteral("src"));
    root.mkpath(QStringLiteral("backup"));
    root.mkpath(QStringLiteral("restore"));
    m_src = root.filePath(QStringLiteral("src"));
    m_backup = root.filePath(QStringLiteral("backup"));
    m_restore = root.filePath(QStringLiteral("restore"));

    m_dlg = std::make_unique<VorlSourceDlg>();
    m_dlg->resize(1200, 800);
    m_dlg->show();
    m_dlg->m_userName = QStringLiteral("张三");
    m_dlg->m_passwd = QStringLiteral("secret");
    m_dlg->m_bLoggedIn = true;
    m_dlg->m_backupDir = m_backup;
    m_dlg->m_curDir = m_src;
    m_driver = std::make_unique<RoadDriver>();
}

// Tears down in dependency order: driver, then window, then folders. The last check catches a wait
// cursor left behind by any road.
void TestRoads::cleanup()
{
    m_driver.reset();
    m_dlg.reset();
    m_dir.reset();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The viewport must accept both the enter and the move events before the drop is sent, just as
// with a real drag. All three events are delivered synchronously at the viewport's centre.
void TestRoads::Drop(QAbstractItemView *view, const QString &text)
{
    QMimeData data;
    data.setText(text);
    QWidget *target = view->viewport();
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void TestRoads::Backup(const QStringList &paths)
{
    Drop(m_dlg->m_enFileView, Payload(paths));
}

void TestRoads::Restore(const QString &container)
{
    Drop(m_dlg->m_fileView, Payload({container}));
}

// Looks only at direct children and takes the last one found. Returns null when the road created
// no job.
EncryptThread *TestRoads::LastJob() const
{
    const QList<EncryptThread *> jobs =
        m_dlg->findChildren<EncryptThread *>(QString(), Qt::FindDirectChildrenOnly);
    return jobs.isEmpty() ? nullptr : jobs.last();
}

// The semaphore starts at zero. When the worker starts file row, it blocks in the direct
// connection until the worker emits Signal_WaitForConfirmStop. The shared_ptr keeps the semaphore
// alive for both lambdas.
void TestRoads::CancelAtFile(AutoModeProgressDialog *progress, int row)
{
    EncryptThread *job = LastJob();
    auto gate = std::make_shared<QSemaphore>();
    // Queued connections are posted in the order they were made, so the
    // press must be connected before the worker blocks in the direct one.
    connect(job, &EncryptThread::Signal_InsertPro, progress, [progress, row](int started) {
        // Runs on the thread of progress, which receives the worker's emit as a queued call, and
        // presses Cancel only for the chosen file.
        if (started == row)
            RoadDriver::PressCancel(progress);
    });
    connect(
        job, &EncryptThread::Signal_InsertPro, job,
        [gate, row](int started) {
            // The 30-second limit ends the wait if no release ever comes, so the test does not
            // hang.
            if (started == row)
                gate->tryAcquire(1, 30000);
        },
        Qt::DirectConnection);
    // Releases the worker held at file row once it reports that it is waiting for the stop to be
    // confirmed.
    connect(
        job, &StopableThread::Signal_WaitForConfirmStop, job, [gate] { gate->release(); },
        Qt::DirectConnection);
}

// Counts the progress bars still held as cell widgets in column 3.
int TestRoads::BarsInTable() const
{
    int bars = 0;
    for (int row = 0; row < m_dlg->m_containView->rowCount(); ++row) {
        if (qobject_cast<QProgressBar *>(m_dlg->m_containView->cellWidget(row, 3)))
            ++bars;
    }
    return bars;
}

// Backs up a folder holding four files, one of them empty, then restores the container into
// another folder and compares the trees byte for byte.
void TestRoads::backupAndRestoreRoundTrip()
{
    const QString docs = m_src + QStringLiteral("/docs");
    WriteFile(docs + QStringLiteral("/a.txt"), Pattern(10, 1));
    WriteFile(docs + QStringLiteral("/照片 和 文档.bin"), Pattern(5000, 2));
    WriteFile(docs + QStringLiteral("/sub/big.bin"), Pattern(1100000, 3));
    WriteFile(docs + QStringLiteral("/sub/empty.txt"), QByteArray());

    Backup({docs});

    // A backup asks for a name, tidies up, then shows progress with a wait cursor and closes it at
    // 100, without any box.
    QCOMPARE(m_driver->kinds, (QStringList{"name", "tidy", "progress"}));
    QCOMPARE(m_driver->proposedName, QStringLiteral("docs"));
    QCOMPARE(m_driver->progressTitles, QStringList{QStringLiteral("加密备份......")});
    QCOMPARE(m_driver->progressWaitCursor, QList<bool>{true});
    QCOMPARE(m_driver->progressValueAtClose, QList<int>{100});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(m_driver->boxes.isEmpty());

    // One row per file taken, in list order, with its size; every bar gone.
    QCOMPARE(m_dlg->m_containView->rowCount(), 3);
    QCOMPARE(m_dlg->m_fileList.size(), 3);
    for (int row = 0; row < 3; ++row) {
        const QString path = m_dlg->m_fileList.at(row);
        QCOMPARE(m_dlg->m_containView->item(row, 0)->text(), path);
        QCOMPARE(m_dlg->m_containView->item(row, 1)->text(),
                 QString::number(QFileInfo(path).size()));
        QCOMPARE(m_dlg->m_containView->cellWidget(row, 3), nullptr);
    }
    // Both progress counters are back to zero after the job.
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);

    // The 1100000-byte file spans more than one megabyte, and wholeLength shows that entries and
    // data still fill the container exactly.
    const ContainerInfo info = Inspect(Container(QStringLiteral("docs")));
    QVERIFY(info.signatures);
    QCOMPARE(info.count, 3);
    QCOMPARE(info.user, QStringLiteral("张三"));
    QCOMPARE(info.password, QStringLiteral("secret"));
    QCOMPARE(info.paths, m_dlg->m_fileList);
    QList<quint32> sizes;
    for (const QString &path : std::as_const(m_dlg->m_fileList))
        sizes << quint32(QFileInfo(path).size());
    QCOMPARE(sizes.size(), 3);
    QCOMPARE(info.sizes, sizes);
    QVERIFY(info.wholeLength);
    QCOMPARE(QDir(m_backup).entryList(QDir::Files), QStringList{QStringLiteral("docs.ENC")});

    // Restore into another folder through a drop on the local file list.
    m_dlg->m_curDir = m_restore;
    // A fresh driver makes the recorded lists start empty for the restore.
    m_driver = std::make_unique<RoadDriver>();
    m_driver->passwordAnswer = QStringLiteral("secret");
    // Count the bars that the file starts put into the table (a bar shows
    // in it), and the rows present when each arrives: a row comes before
    // its bar.
    int barsMade = 0;
    QList<int> rowsAtBar;
    // Counts progress bars as they show in the table's viewport, where cell widgets are parented,
    // and records the row count at each one.
    struct Filter : QObject
    {
        int *bars;
        QList<int> *rows;
        ContainView *view;
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<QProgressBar *>(watched) &&
                watched->parent() == view->viewport()) {
                ++*bars;
                *rows << view->rowCount();
            }
            return false;
        }
    } filter;
    filter.bars = &barsMade;
    filter.rows = &rowsAtBar;
    filter.view = m_dlg->m_containView;
    // Installed on the whole application, so bars created during the restore are seen whatever
    // widget makes them.
    qApp->installEventFilter(&filter);

    Restore(Container(QStringLiteral("docs")));

    // A restore asks only for the password and shows progress without a wait cursor, then sets the
    // mode to 1. The total size is the container's file size.
    QCOMPARE(m_driver->kinds, (QStringList{"password", "progress"}));
    QCOMPARE(m_driver->progressTitles, QStringList{QStringLiteral("解密备份......")});
    QCOMPARE(m_driver->progressWaitCursor, QList<bool>{false});
    QVERIFY(m_driver->boxes.isEmpty());
    QCOMPARE(m_dlg->m_mode, 1);
    QCOMPARE(m_dlg->m_totalSize, quint64(QFileInfo(Container(QStringLiteral("docs"))).size()));

    // Every file taken comes back byte for byte; the empty one was not taken.
    QMap<QString, QByteArray> expected = Files(m_src);
    expected.remove(QStringLiteral("docs/sub/empty.txt"));
    const QMap<QString, QByteArray> restored = Files(m_restore);
    QCOMPARE(restored.keys(), expected.keys());
    QVERIFY(restored == expected);

    // A row for each entry, added before its bar, all with the one time.
    QCOMPARE(barsMade, 3);
    // Rows 1, 2 and 3 at each bar show that each entry's row is inserted before its bar shows.
    QCOMPARE(rowsAtBar, (QList<int>{1, 2, 3}));
    QCOMPARE(m_dlg->m_containView->rowCount(), 3);
    const QString time = m_dlg->m_containView->item(0, 2)->text();
    QVERIFY(!time.isEmpty());
    for (int row = 0; row < 3; ++row) {
        // All rows share one time text, which is read from row 0.
        QCOMPARE(m_dlg->m_containView->item(row, 2)->text(), time);
        QCOMPARE(m_dlg->m_containView->item(row, 1)->text(), QString::number(info.sizes.at(row)));
        QCOMPARE(m_dlg->m_containView->cellWidget(row, 3), nullptr);
    }
    // The password typed for the restore does not replace the logged-in one.
    QCOMPARE(m_dlg->m_passwd, QStringLiteral("secret"));
    RoadDriver::Shot(QStringLiteral("finished-restore"));
}

// The expected name comes from the drop: one folder gives its own name, and one file gives its
// name up to the first dot ("a.b.txt" gives "a"). Several files give the current folder's name, or
// at the root the first file's short name ("first.tar.gz" gives "first").
void TestRoads::nameProposals_data()
{
    QTest::addColumn<QStringList>("files"); // relative to the source folder
    QTest::addColumn<QString>("curDir");    // "" for the source folder, "/" for the root
    QTest::addColumn<QString>("proposal");

    QTest::newRow("one folder") << QStringList{"docs/photos/"} << ""
                                << "photos";
    QTest::newRow("one file with dots") << QStringList{"docs/a.b.txt"} << ""
                                        << "a";
    QTest::newRow("several files in a folder")
        << QStringList{"docs/x.txt", "docs/y.txt", "docs/z.txt"} << "docs"
        << "docs";
    QTest::newRow("several files at the root")
        << QStringList{"docs/first.tar.gz", "docs/second.txt"} << "/"
        << "first";
}

void TestRoads::nameProposals()
{
    QFETCH(QStringList, files);
    QFETCH(QString, curDir);
    QFETCH(QString, proposal);

    QStringList paths;
    for (const QString &f : files) {
        const QString path = m_src + QLatin1Char('/') + f;
        if (f.endsWith(QLatin1Char('/')))
            QDir().mkpath(path);
        else
            WriteFile(path, "x");
        // cleanPath drops the trailing slash of the folder row, so the dropped path is
        // docs/photos.
        paths << QDir::cleanPath(path);
    }
    if (curDir == QLatin1String("/"))
        m_dlg->m_curDir = QStringLiteral("/");
    else if (!curDir.isEmpty())
        m_dlg->m_curDir = m_src + QLatin1Char('/') + curDir;

    // A table left from an earlier job stays as it was when the name is not
    // confirmed.
    m_dlg->m_containView->insertRow(0);
    m_dlg->m_containView->setItem(0, 0, new QTableWidgetItem(QStringLiteral("earlier")));
    // Cancels the name dialog, so the road ends right after proposing the name.
    m_driver->cancelName = true;

    Backup(paths);

    QCOMPARE(m_driver->kinds, QStringList{"name"});
    QCOMPARE(m_driver->proposedName, proposal);
    QCOMPARE(m_dlg->m_enFileName, proposal);
    // Cancelling leaves the mode, total size and row flag untouched, keeps the earlier table row,
    // and writes no container.
    QCOMPARE(m_dlg->m_mode, 0);
    QCOMPARE(m_dlg->m_totalSize, quint64(0));
    QVERIFY(!m_dlg->m_bRowsDone);
    QCOMPARE(m_dlg->m_containView->rowCount(), 1);
    QCOMPARE(m_dlg->m_containView->item(0, 0)->text(), QStringLiteral("earlier"));
    QVERIFY(QDir(m_backup).entryList(QDir::Files).isEmpty());
}

// An empty file and a missing path give nothing to back up. The road ends after tidying without
// any box, with the table emptied and no job or container created.
void TestRoads::nothingTakenEndsQuietly()
{
    const QString empty = m_src + QStringLiteral("/empty.txt");
    WriteFile(empty, QByteArray());
    m_dlg->m_containView->insertRow(0);

    Backup({empty, m_src + QStringLiteral("/missing.txt")});

    QCOMPARE(m_driver->kinds, (QStringList{"name", "tidy"}));
    QVERIFY(m_driver->boxes.isEmpty());
    QCOMPARE(m_dlg->m_containView->rowCount(), 0);
    QVERIFY(m_dlg->m_fileList.isEmpty());
    QCOMPARE(LastJob(), nullptr);
    QVERIFY(QDir(m_backup).entryList(QDir::Files).isEmpty());
}

void TestRoads::stopDuringTidyUp()
{
    // Enough entries that the walk is still going when Cancel is pressed.
    const QString tree = m_src + QStringLiteral("/tree");
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 100; ++f)
            WriteFile(QStringLiteral("%1/d%2/f%3.txt").arg(tree).arg(d).arg(f), "1");
    }
    // Cancels the tidy-up and confirms the stop. No rows, job or container remain and the counters
    // are zero.
    m_driver->cancelTidyUp = true;
    m_driver->stopAnswer = QMessageBox::Yes;

    Backup({tree});

    QCOMPARE(m_driver->kinds, (QStringList{"name", "tidy", "box"}));
    QCOMPARE(m_driver->boxes.at(0).title, QStringLiteral("停止数据整理"));
    QCOMPARE(m_driver->boxes.at(0).text, QStringLiteral("是否确定退出数据整理?"));
    QCOMPARE(m_driver->boxes.at(0).icon, QMessageBox::Question);
    QCOMPARE(m_dlg->m_containView->rowCount(), 0);
    QVERIFY(!m_dlg->m_bRowsDone);
    QCOMPARE(LastJob(), nullptr);
    QVERIFY(QDir(m_backup).entryList(QDir::Files).isEmpty());
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);
}

// The large first two files keep the job busy while file 1 is held. Answering No lets it finish
// all three files with a complete container and no bars left.
void TestRoads::stopAnswerNoLetsBackupFinish()
{
    WriteFile(m_src + QStringLiteral("/one.bin"), Pattern(8000000, 1));
    WriteFile(m_src + QStringLiteral("/two.bin"), Pattern(20000000, 2));
    WriteFile(m_src + QStringLiteral("/three.bin"), Pattern(100, 3));
    m_driver->nameAnswer = QStringLiteral("one");
    m_driver->stopAnswer = QMessageBox::No;
    // The driver hands over the progress dialog, and CancelAtFile then targets the second file.
    m_driver->onProgress = [this](AutoModeProgressDialog *progress) { CancelAtFile(progress, 1); };

    Backup({m_src + QStringLiteral("/one.bin"), m_src + QStringLiteral("/two.bin"),
            m_src + QStringLiteral("/three.bin")});

    QCOMPARE(m_driver->kinds, (QStringList{"name", "tidy", "progress", "box"}));
    QCOMPARE(m_driver->boxes.at(0).title, QStringLiteral("停止加密"));
    QCOMPARE(m_driver->boxes.at(0).text, QStringLiteral("终止加密进程, , 确定?"));
    QCOMPARE(LastJob()->outcome(), EncryptThread::Outcome::Done);
    QCOMPARE(m_driver->progressValueAtClose, QList<int>{100});
    QCOMPARE(m_dlg->m_containView->rowCount(), 3);
    QCOMPARE(BarsInTable(), 0);
    const ContainerInfo info = Inspect(Container(QStringLiteral("one")));
    QVERIFY(info.signatures);
    QCOMPARE(info.count, 3);
    QVERIFY(info.wholeLength);
}

// Stopping at file 1 leaves an existing container of the chosen name byte for byte as it was, and
// leaves no other file, hidden ones included, in the backup folder.
void TestRoads::stopDuringBackupKeepsOlderContainer()
{
    WriteFile(m_src + QStringLiteral("/one.bin"), Pattern(8000000, 1));
    WriteFile(m_src + QStringLiteral("/two.bin"), Pattern(20000000, 2));
    const QByteArray older = "an older container of that name";
    WriteFile(Container(QStringLiteral("one")), older);
    m_driver->nameAnswer = QStringLiteral("one");
    m_driver->stopAnswer = QMessageBox::Yes;
    m_driver->onProgress = [this](AutoModeProgressDialog *progress) { CancelAtFile(progress, 1); };

    Backup({m_src + QStringLiteral("/one.bin"), m_src + QStringLiteral("/two.bin")});

    QCOMPARE(m_driver->kinds, (QStringList{"name", "tidy", "progress", "box"}));
    QCOMPARE(m_driver->boxes.at(0).title, QStringLiteral("停止加密"));
    QCOMPARE(LastJob()->outcome(), EncryptThread::Outcome::Stopped);
    QCOMPARE(ReadFile(Container(QStringLiteral("one"))), older);
    QCOMPARE(QDir(m_backup).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("one.ENC")});
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);
    // Rows are kept for both files even though the job stopped.
    QCOMPARE(m_dlg->m_containView->rowCount(), 2);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Stopping a restore at file 1 keeps file 0 complete and leaves no part of file 1 or 2 in the
// restore folder.
void TestRoads::stopDuringRestoreKeepsEarlierFiles()
{
    const QString box = m_src + QStringLiteral("/box");
    WriteFile(box + QStringLiteral("/0.bin"), Pattern(8000000, 1));
    WriteFile(box + QStringLiteral("/1.bin"), Pattern(20000000, 2));
    WriteFile(box + QStringLiteral("/2.bin"), Pattern(100, 3));
    Backup({box});
    // Confirms the container is complete before restoring, so the missing files come from the stop
    // alone.
    QVERIFY(Inspect(Container(QStringLiteral("box"))).wholeLength);

    m_dlg->m_curDir = m_restore;
    m_driver = std::make_unique<RoadDriver>();
    m_driver->passwordAnswer = QStringLiteral("secret");
    m_driver->stopAnswer = QMessageBox::Yes;
    m_driver->onProgress = [this](AutoModeProgressDialog *progress) { CancelAtFile(progress, 1); };

    Restore(Container(QStringLiteral("box")));

    QCOMPARE(m_driver->kinds, (QStringList{"password", "progress", "box"}));
    // The restore stop asks with the same title and text as the backup stop.
    QCOMPARE(m_driver->boxes.at(0).title, QStringLiteral("停止加密"));
    QCOMPARE(m_driver->boxes.at(0).text, QStringLiteral("终止加密进程, , 确定?"));
    QCOMPARE(LastJob()->outcome(), EncryptThread::Outcome::Stopped);
    const QMap<QString, QByteArray> restored = Files(m_restore);
    QCOMPARE(restored.keys(), QStringList{QStringLiteral("box/0.bin")});
    QCOMPARE(restored.value(QStringLiteral("box/0.bin")), Pattern(8000000, 1));
    // The interrupted entry has its row and keeps its bar; the next entry,
    // read after the confirmation, has none.
    QCOMPARE(m_dlg->m_containView->rowCount(), 2);
    // The interrupted entry's row is in the table at index 1 and still holds its bar.
    QVERIFY(qobject_cast<QProgressBar *>(m_dlg->m_containView->cellWidget(1, 3)));
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);
    QVERIFY(m_driver->boxes.size() == 1);
}

// The restore accepts the container's own password even when it differs from the logged-in one,
// and leaves m_passwd unchanged.
void TestRoads::restoreChecksContainerPasswordOnly()
{
    // A container written under another password.
    WriteFile(m_src + QStringLiteral("/mine.txt"), Pattern(300, 7));
    m_dlg->m_passwd = QStringLiteral("其他密码");
    Backup({m_src + QStringLiteral("/mine.txt")});
    QCOMPARE(Inspect(Container(QStringLiteral("mine"))).password, QStringLiteral("其他密码"));
    m_dlg->m_passwd = QStringLiteral("secret");

    m_dlg->m_curDir = m_restore;
    m_driver = std::make_unique<RoadDriver>();
    m_driver->passwordAnswer = QStringLiteral("其他密码");
    Restore(Container(QStringLiteral("mine")));
    QCOMPARE(m_driver->kinds, (QStringList{"password", "progress"}));
    QCOMPARE(ReadFile(m_restore + QStringLiteral("/mine.txt")), Pattern(300, 7));
    QCOMPARE(m_dlg->m_passwd, QStringLiteral("secret"));

    // The next backup stores the logged-in password.
    m_dlg->m_curDir = m_src;
    m_driver = std::make_unique<RoadDriver>();
    m_driver->nameAnswer = QStringLiteral("next");
    Backup({m_src + QStringLiteral("/mine.txt")});
    // A later backup writes the logged-in password, not the one typed for the restore.
    QCOMPARE(Inspect(Container(QStringLiteral("next"))).password, QStringLiteral("secret"));
}

// Cancelling the password prompt ends the restore with no job and no restored files, but the table
// is still cleared.
void TestRoads::cancelledPasswordEndsRoad()
{
    WriteFile(m_src + QStringLiteral("/mine.txt"), Pattern(300, 7));
    Backup({m_src + QStringLiteral("/mine.txt")});
    QCOMPARE(m_dlg->m_containView->rowCount(), 1);

    m_dlg->m_curDir = m_restore;
    m_driver = std::make_unique<RoadDriver>();
    m_driver->cancelPassword = true;
    const int jobsBefore = m_dlg->findChildren<EncryptThread *>().size();
    Restore(Container(QStringLiteral("mine")));
    QCOMPARE(m_driver->kinds, QStringList{"password"});
    QCOMPARE(m_dlg->m_containView->rowCount(), 0); // emptied all the same
    QCOMPARE(m_dlg->findChildren<EncryptThread *>().size(), jobsBefore);
    QVERIFY(Files(m_restore).isEmpty());
    QCOMPARE(m_dlg->m_passwd, QStringLiteral("secret"));
}

void TestRoads::failedBackupSaysSo_data()
{
    QTest::addColumn<bool>("unreadableFolder"); // else the backup directory is a file
    QTest::newRow("backup directory is a file") << false;
    QTest::newRow("a folder holding a folder that cannot be read") << true;
}

// In both cases the job reaches Failed and the warning text equals its failureReason.
void TestRoads::failedBackupSaysSo()
{
    QFETCH(bool, unreadableFolder);
    QString dropped = m_src + QStringLiteral("/mine.txt");
    WriteFile(dropped, Pattern(300, 7));
    QString text;
    const QString locked = m_src + QStringLiteral("/docs/locked");
    // Restores the locked folder's permissions on every exit, including an early return from a
    // failed check, so the temporary tree can be removed.
    const auto unlock =
        qScopeGuard([&locked] { ::chmod(QFile::encodeName(locked).constData(), 0755); });
    if (unreadableFolder) {
        dropped = m_src + QStringLiteral("/docs");
        WriteFile(dropped + QStringLiteral("/a.txt"), Pattern(300, 7));
        WriteFile(locked + QStringLiteral("/x.txt"), Pattern(300, 8));
        // With mode 0 the folder cannot be listed, so the walk fails on it. The expected text
        // names that folder.
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        text = QStringLiteral("无法读取文件夹：") + locked;
    } else {
        // The backup directory is a file: nothing can be written below it,
        // and the warning says why in the system's words.
        const QString notADir = m_dir->filePath(QStringLiteral("plainfile"));
        WriteFile(notADir, "x");
        m_dlg->m_backupDir = notADir;
        m_driver->nameAnswer = QStringLiteral("box");
        // The reason is the system's message for ENOTDIR, decoded with the local 8-bit encoding
        // and placed in full-width brackets after the target path.
        text = QStringLiteral("无法写入备份文件：") + notADir + QStringLiteral("/box.ENC（") +
               QString::fromLocal8Bit(std::strerror(ENOTDIR)) + QStringLiteral("）");
    }

    {
        // The road's threads start bound as the window's own.
        const BindingPermissions binding;
        QVERIFY(binding.isValid());
        Backup({dropped});
    }

    QCOMPARE(m_driver->kinds, (QStringList{"name", "tidy", "progress", "box"}));
    QCOMPARE(LastJob()->outcome(), EncryptThread::Outcome::Failed);
    const RoadDriver::Box box = m_driver->boxes.at(0);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, LastJob()->failureReason());
    QCOMPARE(box.text, text);
    // An unreadable source folder leaves no container, hidden files included.
    if (unreadableFolder) {
        QVERIFY(QDir(m_backup).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // The warning appears only after the progress dialog is hidden and the wait cursor is cleared.
    QVERIFY(!box.progressVisible);
    QVERIFY(!box.waitCursor);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// A file of 2000 'a' bytes named like a container is refused with a warning naming its path before
// any password is asked. The table is emptied and no job is made.
void TestRoads::nonContainerRefusedBeforePassword()
{
    const QString text = m_src + QStringLiteral("/notes.ENC");
    WriteFile(text, QByteArray(2000, 'a'));
    m_dlg->m_curDir = m_restore;
    m_dlg->m_containView->insertRow(0);

    Restore(text);

    QCOMPARE(m_driver->kinds, QStringList{"box"});
    QCOMPARE(m_driver->boxes.at(0).title, QStringLiteral("警告"));
    QCOMPARE(m_driver->boxes.at(0).icon, QMessageBox::Warning);
    QVERIFY(m_driver->boxes.at(0).text.contains(text));
    QCOMPARE(LastJob(), nullptr);
    QCOMPARE(m_dlg->m_containView->rowCount(), 0);
    QCOMPARE(m_dlg->m_passwd, QStringLiteral("secret"));
    QVERIFY(Files(m_restore).isEmpty());
}

int main(int argc, char *argv[])
{
    // Constructed before the application object and kept alive until qExec returns.
    ShellSandbox sandbox;
    QApplication app(argc, argv);
    TestRoads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_roads.moc"
