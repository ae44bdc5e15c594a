/*
 * Drives VorlSourceDlg, the window that lists files as a job processes them, through its members
 * directly. Rows come from AddRowEn, which reads the size from disk, or from AddRowDec, which is
 * given the size. InsertPro puts a progress bar into column 3 of a row, and HandlePro adds bytes
 * until the bar's maximum is reached, at which point the bar leaves the table. m_proBar, m_proMax
 * and m_proTotal hold that shared progress state and are read by several tests. The remaining
 * tests cover the 320×200 preview in m_helpLabel, CollectSourceFiles, and an EncryptThread whose
 * signals must reach the table only until a confirmed stop.
 */
#include "containview.h"
#include "encryptthread.h"
#include "modalanswer.h"
#include "shellsandbox.h"
#include "showthumbnail.h"
#include "testdata.h"
#include "vorlsourcedlg.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestProcessedTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void barFillsAndVanishes();
    void barOvershootRemovesIt();
    void emptyFileBarStays();
    void shortFileCarriesBytesOver();
    void laterBarStartsLikeANewOne_data();
    void laterBarStartsLikeANewOne();
    void tableFollowsTheFileInProgress();
    void encryptRowShowsSizeOnDisk_data();
    void encryptRowShowsSizeOnDisk();
    void decryptRowKeepsItsTexts();
    void decryptRowShowsTheStoredSize_data();
    void decryptRowShowsTheStoredSize();
    void thumbnail_data();
    void thumbnail();
    void previewShowsTheFileReportedLast_data();
    void previewShowsTheFileReportedLast();
    void pictureThreadShowsPicture();
    void pictureThreadLeavesLabelOnFailure();
    void collectSourceFiles();
    void stopQuestionOnlyForJobs();
    void jobReportsReachTheTableUntilAStop_data();
    void jobReportsReachTheTableUntilAStop();

private:
    // The cell widget in column 3 cast to QProgressBar; null when the row holds no widget there or
    // some other widget.
    QProgressBar *Bar(int row) const
    {
        return qobject_cast<QProgressBar *>(m_dlg->m_containView->cellWidget(row, 3));
    }
    // Adds rows through AddRowDec with no time, path "/f<i>" and size 1, so row i shows /f0, /f1
    // and so on.
    void AddRows(int count);
    // The bar InsertPro(row, max) just put into the row: a new one's range,
    // value and place.
    QProgressBar *FreshBar(int row, int max);

    // Both are recreated in init; cleanup resets the dialog before the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VorlSourceDlg> m_dlg;
};

void TestProcessedTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_dlg = std::make_unique<VorlSourceDlg>();
}

void TestProcessedTable::cleanup()
{
    m_dlg.reset();
    m_dir.reset();
}

void TestProcessedTable::AddRows(int count)
{
    for (int i = 0; i < count; ++i)
        m_dlg->AddRowDec(QString(), QStringLiteral("/f%1").arg(i), 1);
}

// Null unless every condition holds, so a QVERIFY on the result fails whichever one is off.
QProgressBar *TestProcessedTable::FreshBar(int row, int max)
{
    QProgressBar *bar = Bar(row);
    const bool fresh = bar != nullptr && bar->minimum() == 0 && bar->maximum() == max &&
                       bar->value() == 0 && m_dlg->m_proBar.data() == bar;
    return fresh ? bar : nullptr;
}

// Bar of maximum 2548: 1024 + 1024 shows 2048, and 500 more reaches 2548, at which point the bar
// leaves the table and all three counters reset.
void TestProcessedTable::barFillsAndVanishes()
{
    AddRows(2);
    m_dlg->InsertPro(1, 2548);
    QProgressBar *bar = FreshBar(1, 2548);
    QVERIFY(bar != nullptr);

    m_dlg->HandlePro(1, 1024);
    QCOMPARE(bar->value(), 1024);
    // HandlePro also makes the bar's row the current row.
    QCOMPARE(m_dlg->m_containView->currentRow(), 1);
    m_dlg->HandlePro(1, 1024);
    QCOMPARE(bar->value(), 2048);
    // QPointer turns null if the bar is deleted, so the next check accepts either deletion or
    // hiding.
    QPointer<QProgressBar> watch(bar);
    m_dlg->HandlePro(1, 500);
    QCOMPARE(Bar(1), nullptr);
    // Out of the table's sight, kept or gone.
    QVERIFY(watch.isNull() || watch->isHidden());
    QVERIFY(m_dlg->m_proBar.isNull());
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);
}

// Going past the maximum (150 of 100) removes the bar just as reaching it does.
void TestProcessedTable::barOvershootRemovesIt()
{
    AddRows(1);
    m_dlg->InsertPro(0, 100);
    m_dlg->HandlePro(0, 150);
    QCOMPARE(Bar(0), nullptr);
    QVERIFY(m_dlg->m_proBar.isNull());
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);
}

// A bar of maximum 0 stays in row 0 when the next InsertPro starts another bar; the new bar
// becomes m_proBar and m_proMax becomes 10.
void TestProcessedTable::emptyFileBarStays()
{
    AddRows(2);
    m_dlg->InsertPro(0, 0);
    QProgressBar *first = Bar(0);
    QVERIFY(first != nullptr);
    QCOMPARE(first->maximum(), 0);
    m_dlg->InsertPro(1, 10);
    QCOMPARE(Bar(0), first);
    QVERIFY(Bar(1) != nullptr);
    QCOMPARE(m_dlg->m_proBar.data(), Bar(1));
    QCOMPARE(m_dlg->m_proMax, 10);
}

// The running total is not reset by InsertPro, so the 60 bytes counted for row 0 plus 40 for row 1
// make 100 and complete row 1's bar.
void TestProcessedTable::shortFileCarriesBytesOver()
{
    AddRows(2);
    m_dlg->InsertPro(0, 100);
    m_dlg->HandlePro(0, 60);
    m_dlg->InsertPro(1, 100);
    QCOMPARE(Bar(0)->value(), 60); // stays with the last value reached
    m_dlg->HandlePro(1, 40);       // 60 carried over: complete 60 bytes early
    QCOMPARE(Bar(1), nullptr);
    QCOMPARE(m_dlg->m_proTotal, 0);
}

void TestProcessedTable::laterBarStartsLikeANewOne_data()
{
    QTest::addColumn<bool>("emptied"); // the table emptied with a bar standing
    QTest::newRow("after the file before completed") << false;
    QTest::newRow("after a stopped job's table was emptied") << true;
}

// In both cases row 1's new bar must start fresh: range 0..50, value 0, visible, placed on the
// viewport over cell (1, 3), with no bar left in row 0.
void TestProcessedTable::laterBarStartsLikeANewOne()
{
    QFETCH(bool, emptied);
    AddRows(2);
    m_dlg->InsertPro(0, 100);
    m_dlg->HandlePro(0, 40);
    if (emptied) {
        m_dlg->m_proMax = 0; // as a confirmed stop leaves them
        m_dlg->m_proTotal = 0;
        QVERIFY(Bar(0) != nullptr); // a stopped file's bar stays in its row
        m_dlg->ClearProcessedTable();
        QVERIFY(m_dlg->m_proBar.isNull());
        AddRows(2);
    } else {
        // 40 + 60 reaches row 0's maximum of 100, so its bar goes.
        m_dlg->HandlePro(0, 60);
        QCOMPARE(Bar(0), nullptr);
    }

    m_dlg->InsertPro(1, 50);
    QProgressBar *bar = FreshBar(1, 50);
    QVERIFY(bar != nullptr);
    QVERIFY(!bar->isHidden());
    // The bar sits on the viewport at the cell's visual rectangle, which is where the table draws
    // cell widgets.
    QCOMPARE(bar->parentWidget(), m_dlg->m_containView->viewport());
    QCOMPARE(bar->geometry(),
             m_dlg->m_containView->visualRect(m_dlg->m_containView->model()->index(1, 3)));
    QCOMPARE(Bar(0), nullptr);
    QCOMPARE(m_dlg->m_proBar.data(), bar);
    m_dlg->HandlePro(1, 20);
    QCOMPARE(bar->value(), 20);
}

void TestProcessedTable::tableFollowsTheFileInProgress()
{
    // A shown, exposed window gives the table real geometry, so scrolling and visualRect can be
    // checked.
    m_dlg->resize(1200, 800);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    ContainView *view = m_dlg->m_containView;
    const int files = 300;
    AddRows(files);
    // Files reported faster than anyone can watch: each becomes the current
    // cell at once, and the table scrolls to the last one.
    for (int row = 0; row < files; ++row) {
        // Ten of ten bytes complete each bar at once; after every step, cell (row, 3) must be
        // current.
        m_dlg->InsertPro(row, 10);
        m_dlg->HandlePro(row, 10);
        QCOMPARE(view->currentRow(), row);
        QCOMPARE(view->currentColumn(), 3);
    }
    const QModelIndex last = view->model()->index(files - 1, 3);
    // Polls until the last row's cell lies inside the viewport, i.e. until the table has scrolled
    // to the end.
    QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(last)));
}

// The "2 GiB" row checks that a size above the int range is shown in full; for "folder", -1 is
// replaced in the test by QFileInfo's size for the folder, which depends on the file system.
void TestProcessedTable::encryptRowShowsSizeOnDisk_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("kind");
    QTest::newRow("small") << qint64(2548) << QStringLiteral("file");
    QTest::newRow("2 GiB, beyond int") << qint64(2147483648LL) << QStringLiteral("file");
    QTest::newRow("gone") << qint64(0) << QStringLiteral("none");
    QTest::newRow("link to a file") << qint64(777) << QStringLiteral("link");
    QTest::newRow("link to nowhere") << qint64(0) << QStringLiteral("dangling");
    QTest::newRow("folder handed on") << qint64(-1) << QStringLiteral("folder");
}

// The size as the file system has it when the row is added, as QFileInfo
// gives it: through a link, 0 for what cannot be looked at.
void TestProcessedTable::encryptRowShowsSizeOnDisk()
{
    QFETCH(qint64, size);
    QFETCH(QString, kind);
    // Non-ASCII names check that paths with such characters survive the row texts.
    QString path = m_dir->filePath(QStringLiteral("文件.bin"));
    const QString target = m_dir->filePath(QStringLiteral("目标.bin"));
    if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
        // For "link", the bytes go into the target and path becomes a link to it.
        QFile file(kind == QLatin1String("link") ? target : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: no space taken
    }
    // For "dangling", the target is never created, so the row must show 0.
    if (kind == QLatin1String("link") || kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(target, path));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
        // The trailing slash is kept in the path handed over, and the expected size is read for
        // that exact path.
        path += QLatin1Char('/');
        size = QFileInfo(path).size();
    }
    // AddRowEn puts the path left-aligned in column 0 and the size centred in column 1, and leaves
    // columns 2 and 3 without items.
    m_dlg->AddRowEn(path);
    ContainView *view = m_dlg->m_containView;
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(view->item(0, 0)->text(), path);
    QCOMPARE(view->item(0, 0)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QCOMPARE(view->item(0, 1)->text(), QString::number(size));
    QCOMPARE(view->item(0, 1)->text(), QString::number(QFileInfo(path).size()));
    QCOMPARE(view->item(0, 1)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    QCOMPARE(view->item(0, 2), nullptr);
    QCOMPARE(view->item(0, 3), nullptr);
}

// AddRowDec puts the path in column 0, the size in column 1 and the time text in column 2 exactly
// as given, trailing space included; an empty time still gets an item.
void TestProcessedTable::decryptRowKeepsItsTexts()
{
    m_dlg->AddRowDec(QStringLiteral("2024-01-02 03:04:05 "), QStringLiteral("/r/a.txt"), 7);
    m_dlg->AddRowDec(QString(), QStringLiteral("/r/b.txt"), 0);
    ContainView *view = m_dlg->m_containView;
    QCOMPARE(view->rowCount(), 2);
    QCOMPARE(view->item(0, 0)->text(), QStringLiteral("/r/a.txt"));
    QCOMPARE(view->item(0, 1)->text(), QStringLiteral("7"));
    QCOMPARE(view->item(0, 1)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    QCOMPARE(view->item(0, 2)->text(), QStringLiteral("2024-01-02 03:04:05 "));
    QCOMPARE(view->item(0, 2)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QVERIFY(view->item(1, 2) != nullptr);
    QCOMPARE(view->item(1, 2)->text(), QString());
}

void TestProcessedTable::decryptRowShowsTheStoredSize_data()
{
    QTest::addColumn<quint32>("stored"); // the container's 32-bit size
    QTest::newRow("empty") << quint32(0);
    QTest::newRow("2 GiB less one byte") << quint32(2147483647u);
    QTest::newRow("2 GiB") << quint32(2147483648u);
    QTest::newRow("4 GiB less one byte, the largest") << quint32(4294967295u);
}

// The restore's signal carries the stored size as an int; the row shows
// the size the container holds, never a negative one.
void TestProcessedTable::decryptRowShowsTheStoredSize()
{
    QFETCH(quint32, stored);
    // The cast wraps values above the int range, e.g. 2147483648 becomes a negative int, yet the
    // row must show 2147483648.
    m_dlg->AddRowDec(QString(), QStringLiteral("/r/big.bin"), static_cast<int>(stored));
    QCOMPARE(m_dlg->m_containView->item(0, 1)->text(), QString::number(stored));
}

// An empty format writes a text file, "-" writes nothing, and any other value saves a red image in
// that format; a PNG named .txt must still be previewed.
void TestProcessedTable::thumbnail_data()
{
    QTest::addColumn<QString>("format"); // empty: no picture
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("PNG squeezed") << "PNG" << QSize(640, 200) << "wide.png";
    QTest::newRow("JPEG larger") << "JPEG" << QSize(1600, 1000) << "photo.jpg";
    QTest::newRow("PNG under a wrong suffix") << "PNG" << QSize(50, 50) << "pic.txt";
    QTest::newRow("text") << "" << QSize() << "notes.txt";
    QTest::newRow("missing") << "-" << QSize() << "gone.png";
}

void TestProcessedTable::thumbnail()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QString, fileName);
    const QString path = m_dir->filePath(fileName);
    if (format.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some text\n");
    } else if (format != QLatin1String("-")) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, format.toLatin1().constData()));
    }
    // Whatever the picture's shape, 640×200 or 1600×1000, the label holds a 320×200 pixmap.
    m_dlg->Slot_UpdateThumbnail(path);
    const QPixmap shown = m_dlg->m_helpLabel->pixmap();
    QCOMPARE(shown.size(), QSize(320, 200));
    const QColor centre = shown.toImage().pixelColor(160, 100);
    if (size.isValid()) {
        // The thresholds allow for colour drift from scaling and JPEG compression; on failure,
        // QVERIFY2 prints the colour found.
        QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));
    } else {
        // With no picture, the label shows a black pixmap of the same size.
        QCOMPARE(centre, QColor(Qt::black));
    }
}

void TestProcessedTable::previewShowsTheFileReportedLast_data()
{
    QTest::addColumn<QStringList>("reports"); // "red", "blue" (pictures) or "text"
    QTest::addColumn<QColor>("shown");
    QTest::newRow("a picture last") << QStringList{"text", "blue", "red"} << QColor(Qt::red);
    QTest::newRow("no picture last") << QStringList{"red", "blue", "text"} << QColor(Qt::black);
    QTest::newRow("one report") << QStringList{"blue"} << QColor(Qt::blue);
}

void TestProcessedTable::previewShowsTheFileReportedLast()
{
    QFETCH(QStringList, reports);
    QFETCH(QColor, shown);
    const QString text = m_dir->filePath(QStringLiteral("notes.txt"));
    QVERIFY(TestData::WriteBytes(text, "no picture\n"));
    // Two 40×40 pictures, red.png and blue.png, next to one text file.
    for (const char *colour : {"red", "blue"}) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(QColor(QString::fromLatin1(colour)));
        QVERIFY(image.save(m_dir->filePath(QString::fromLatin1(colour) + ".png")));
    }
    // Reported faster than a preview is built: what stays is the last one.
    for (const QString &report : std::as_const(reports))
        m_dlg->Slot_UpdateThumbnail(
            report == QLatin1String("text") ? text : m_dir->filePath(report + ".png"));
    // Centre of the 320×200 preview.
    auto centre = [this] { return m_dlg->m_helpLabel->pixmap().toImage().pixelColor(160, 100); };
    // Polls, since the preview for the last report may arrive after the slot calls return.
    QTRY_COMPARE(centre(), shown);
    QCOMPARE(m_dlg->m_helpLabel->pixmap().size(), QSize(320, 200));
}

void TestProcessedTable::pictureThreadShowsPicture()
{
    const QString path = m_dir->filePath(QStringLiteral("p.png"));
    QImage image(640, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(path));
    // Created with the dialog as parent, which the next check confirms.
    auto *thread = new Showthumbnail(path, m_dlg.get());
    QCOMPARE(thread->parent(), m_dlg.get());
    thread->start();
    QVERIFY(thread->wait(10000));
    // The thread has finished, but the picture reaches the label through events, which qWaitFor
    // processes while it waits.
    QVERIFY(QTest::qWaitFor([this] { return !m_dlg->m_helpLabel->pixmap().isNull(); }, 10000));
    const QPixmap shown = m_dlg->m_helpLabel->pixmap();
    QCOMPARE(shown.size(), QSize(320, 200));
    QCOMPARE(shown.toImage().pixelColor(10, 10), QColor(Qt::blue));
}

// For a missing file, the thread ends without touching the label: after pending events run, it has
// no pixmap and keeps its text.
void TestProcessedTable::pictureThreadLeavesLabelOnFailure()
{
    const QString help = m_dlg->m_helpLabel->text();
    auto *thread = new Showthumbnail(m_dir->filePath(QStringLiteral("none.png")), m_dlg.get());
    thread->start();
    QVERIFY(thread->wait(10000));
    QCoreApplication::processEvents();
    QVERIFY(m_dlg->m_helpLabel->pixmap().isNull());
    QCOMPARE(m_dlg->m_helpLabel->text(), help);
}

// Walking c finds A.txt (5 bytes), b.txt (3) and Sub/empty (0); .hidden and the Sub/loop link back
// to c are left out. The paths are appended after "earlier" in that order, the returned 4 matches
// the list's final length, and m_totalSize grows from 10 to 18.
void TestProcessedTable::collectSourceFiles()
{
    QDir root(m_dir->path());
    root.mkpath(QStringLiteral("c/Sub"));
    auto make = [&](const QString &rel, int size) {
        QFile file(root.filePath(rel));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    };
    make(QStringLiteral("c/b.txt"), 3);
    make(QStringLiteral("c/A.txt"), 5);
    make(QStringLiteral("c/Sub/empty"), 0);
    make(QStringLiteral("c/.hidden"), 7);
    // A link back to the folder being walked is not followed round and round.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("c")),
                        root.filePath(QStringLiteral("c/Sub/loop"))));

    QSignalSpy labels(m_dlg.get(), qOverload<QString>(&VorlSourceDlg::Signal_SetLabelText));
    QSignalSpy rows(m_dlg.get(), &VorlSourceDlg::Signal_addRow);
    m_dlg->m_totalSize = 10;
    QStringList list{QStringLiteral("earlier")};
    const QString c = root.filePath(QStringLiteral("c"));
    const int count = m_dlg->CollectSourceFiles(c, &list);
    const QStringList expected{QStringLiteral("earlier"), c + QStringLiteral("/A.txt"),
                               c + QStringLiteral("/b.txt"), c + QStringLiteral("/Sub/empty")};
    QCOMPARE(list, expected);
    QCOMPARE(count, 4);
    QCOMPARE(m_dlg->m_totalSize, quint64(18));
    // One label signal and one row signal for each of the three files found, the first row being
    // A.txt.
    QCOMPARE(labels.size(), 3);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).at(0).toString(), c + QStringLiteral("/A.txt"));
}

void TestProcessedTable::stopQuestionOnlyForJobs()
{
    // Called directly (no sender) it asks nothing and answers nothing.
    QSignalSpy yes(m_dlg.get(), &VorlSourceDlg::Signal_StopConfirmationOfThread);
    QSignalSpy no(m_dlg.get(), &VorlSourceDlg::Signal_CancelStopConfirmationOfThread);
    m_dlg->SlotOnStopStopThread();
    QCOMPARE(yes.size(), 0);
    QCOMPARE(no.size(), 0);
    // CountOver stores its argument in m_bRowsDone, both true and false.
    m_dlg->CountOver(true);
    QVERIFY(m_dlg->m_bRowsDone);
    m_dlg->CountOver(false);
    QVERIFY(!m_dlg->m_bRowsDone);
}

void TestProcessedTable::jobReportsReachTheTableUntilAStop_data()
{
    QTest::addColumn<bool>("decryption");
    QTest::newRow("encryption") << false;
    QTest::newRow("decryption") << true;
}

// For either job kind, rows, bars and previews follow the job's signals until a stop is confirmed,
// and ignore them afterwards.
void TestProcessedTable::jobReportsReachTheTableUntilAStop()
{
    QFETCH(bool, decryption);
    const QString text = m_dir->filePath(QStringLiteral("notes.txt"));
    QVERIFY(TestData::WriteBytes(text, "no picture\n"));
    const QString picture = m_dir->filePath(QStringLiteral("red.png"));
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));

    // Built by the widget's side as the roads build it, but not started: the
    // job object lives in this thread, so what it emits here is delivered
    // at once.
    EncryptThread *job = decryption ? new EncryptThread(m_dir->filePath("c.ENC"), m_dlg.get())
                                    : new EncryptThread(QStringList{text}, m_dlg.get());
    // The same two connections the program makes between a job and this dialog, so that a stop
    // request is asked and answered.
    connect(job, &StopableThread::Signal_WaitForConfirmStop, m_dlg.get(),
            &VorlSourceDlg::SlotOnStopStopThread);
    connect(m_dlg.get(), &VorlSourceDlg::Signal_StopConfirmationOfThread, job,
            &StopableThread::Slot_ConfirmStop);
    // Counts every Signal_InsertPro the job emits, whether or not the dialog still listens.
    QSignalSpy ownStarts(job, &EncryptThread::Signal_InsertPro);
    ContainView *view = m_dlg->m_containView;

    if (!decryption)
        m_dlg->AddRowEn(text);
    emit job->Siganl_AddDecFile(QStringLiteral("t"), QStringLiteral("/r/a.txt"), 11);
    // A restored file adds its own row; an encryption's rows come from the
    // row-filling thread only.
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(view->item(0, 0)->text(), decryption ? QStringLiteral("/r/a.txt") : text);
    // Before the stop, a bar appears in row 0 and takes the 4 bytes.
    emit job->Signal_InsertPro(0, 11);
    QVERIFY(Bar(0) != nullptr);
    emit job->Signal_HandlePro(0, 4);
    QCOMPARE(Bar(0)->value(), 4);
    emit job->Siganl_UpdateThumbnail(text);
    // The text file gives a black preview.
    QCOMPARE(m_dlg->m_helpLabel->pixmap().toImage().pixelColor(5, 5), QColor(Qt::black));

    ModalAnswer::Box box;
    // The next box is answered Yes, so the request goes through the connections above and the job
    // ends stopped.
    ModalAnswer::NextBox(&box, QMessageBox::Yes);
    job->Slot_WaitForConfirmStop();
    QVERIFY(box.seen);
    QVERIFY(job->IsStopped());

    // Nothing the stopped job still sends reaches the table or the preview.
    emit job->Siganl_AddDecFile(QStringLiteral("t"), QStringLiteral("/r/b.txt"), 5);
    emit job->Signal_HandlePro(0, 7);
    // A row inserted by hand, so row 1 exists for the late InsertPro to target.
    view->insertRow(1);
    emit job->Signal_InsertPro(1, 5);
    emit job->Siganl_UpdateThumbnail(picture);
    // Row count, bar value, counters and preview are all unchanged by the four late signals.
    QCOMPARE(view->rowCount(), 2);
    QCOMPARE(Bar(0)->value(), 4);
    QCOMPARE(Bar(1), nullptr);
    QCOMPARE(m_dlg->m_proMax, 0);
    QCOMPARE(m_dlg->m_proTotal, 0);
    QCOMPARE(m_dlg->m_helpLabel->pixmap().toImage().pixelColor(5, 5), QColor(Qt::black));
    // Only the widget's own connections were cut.
    QCOMPARE(ownStarts.size(), 2);
}

// A custom main, so that the ShellSandbox exists before the QApplication and is destroyed after
// it.
int main(int argc, char *argv[])
{
    ShellSandbox sandbox;
    QApplication app(argc, argv);
    TestProcessedTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_processedtable.moc"
