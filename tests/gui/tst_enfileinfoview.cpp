/*
 * Tests EnFileInfoView, a file list whose GetModel gives a QFileSystemModel. It first shows every
 * entry of the backup folder under the home folder. ReConstructEnFileView(dirs) roots it at the
 * first folder and lists only folders and files ending in ".ENC" in any case. Drags start only
 * after log-in and at the drag distance, and carry the pressed container's path; before log-in a
 * warning box appears instead. Text dropped from outside emits EnSrcList with the whole text and
 * the folder set by ReConstructEnFileView. ProbeEnFileInfoView records payloads instead of
 * dragging; each test gets a fresh parent widget and backup folder.
 */
#include "dragsend.h"
#include "enfileinfoview.h"
#include "modalanswer.h"
#include "widgettestsupport.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records the drags the view would start instead of running them.
class ProbeEnFileInfoView : public EnFileInfoView
{
public:
    explicit ProbeEnFileInfoView(QWidget *parent) : EnFileInfoView(parent) {}
    // Records the payload the drag would carry instead of running a real drag.
    void performDrag() override { payloads.append(DragPayload()); }
    QStringList payloads;
};

} // namespace

class TestEnFileInfoView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsEveryEntryBeforeLogIn();
    void listsContainersInAnyCaseAndFolders_data();
    void listsContainersInAnyCaseAndFolders();
    void payloadIsTheSelectedContainer();
    void dragBeforeLogInIsRefusedWithWarning();
    void dragStartsAtTheDragDistance_data();
    void dragStartsAtTheDragDistance();
    void dropFromOutsideSendsWholeTextAndLatestRoot();
    void dropWithoutTextIsRefused();

private:
    QStringList shownNames() const;
    void waitForRows(int count);

    QTemporaryDir m_home;
    QTemporaryDir *m_backup = nullptr;
    QWidget *m_parent = nullptr;
    ProbeEnFileInfoView *m_view = nullptr;
};

void TestEnFileInfoView::initTestCase()
{
    // The list starts in the default backup directory under the home folder.
    qputenv("HOME", m_home.path().toLocal8Bit());
    const QDir home(m_home.path());
    // The "sub" folder and the two files give the three entries the first tests wait for.
    QVERIFY(home.mkpath("EncriptDir/sub"));
    MakeFile(home.filePath("EncriptDir/a.ENC"), "x");
    MakeFile(home.filePath("EncriptDir/b.txt"), "x");
}

void TestEnFileInfoView::init()
{
    m_backup = new QTemporaryDir;
    m_parent = new QWidget;
    m_parent->resize(700, 500);
    // Parented so that deleting m_parent in cleanup also deletes the view.
    m_view = new ProbeEnFileInfoView(m_parent);
    m_view->resize(700, 500);
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent));
}

void TestEnFileInfoView::cleanup()
{
    delete m_parent;
    delete m_backup;
}

QStringList TestEnFileInfoView::shownNames() const
{
    QStringList names;
    const QFileSystemModel *model = m_view->GetModel();
    for (int row = 0; row < model->rowCount(m_view->rootIndex()); ++row)
        names << model->fileName(model->index(row, 0, m_view->rootIndex()));
    // Sorted so comparisons do not depend on the model's row order.
    names.sort();
    return names;
}

void TestEnFileInfoView::waitForRows(int count)
{
    QTRY_COMPARE(m_view->GetModel()->rowCount(m_view->rootIndex()), count);
    // Lets pending events run after the rows appear, before a test reads item rects.
    QCoreApplication::processEvents();
}

void TestEnFileInfoView::showsEveryEntryBeforeLogIn()
{
    QCOMPARE(m_view->GetModel()->filePath(m_view->rootIndex()),
             QDir(m_home.path()).filePath("EncriptDir"));
    waitForRows(3);
    // Before log-in nothing is filtered: b.txt is listed too.
    QCOMPARE(shownNames(), (QStringList{"a.ENC", "b.txt", "sub"}));
}

void TestEnFileInfoView::listsContainersInAnyCaseAndFolders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<bool>("listed");

    QTest::newRow("upper case") << "photos.ENC" << false << true;
    QTest::newRow("lower case") << "photos.enc" << false << true;
    QTest::newRow("mixed case") << "photos.Enc" << false << true;
    QTest::newRow("folder") << "older" << true << true;
    QTest::newRow("other file") << "photos.txt" << false << false;
    // Only the final suffix counts.
    QTest::newRow("ENC inside the name") << "photos.ENC.bak" << false << false;
    // A hidden file is not listed even with the right suffix.
    QTest::newRow("hidden container") << ".photos.ENC" << false << false;
}

void TestEnFileInfoView::listsContainersInAnyCaseAndFolders()
{
    QFETCH(QString, name);
    QFETCH(bool, isDir);
    QFETCH(bool, listed);

    const QDir dir(m_backup->path());
    if (isDir)
        QVERIFY(dir.mkdir(name));
    else
        MakeFile(dir.filePath(name), "x");
    // The anchor is always listed, so waiting for one row proves the folder was read before an
    // excluded name is checked as absent.
    MakeFile(dir.filePath("anchor.ENC"), "x");

    // Only the first folder becomes the root.
    QStringList dirs{m_backup->path(), m_home.path()};
    m_view->ReConstructEnFileView(dirs);
    QCOMPARE(m_view->GetModel()->filePath(m_view->rootIndex()), m_backup->path());
    waitForRows(listed ? 2 : 1);
    QCOMPARE(shownNames().contains(name), listed);
}

void TestEnFileInfoView::payloadIsTheSelectedContainer()
{
    MakeFile(QDir(m_backup->path()).filePath("one.ENC"), "x");
    MakeFile(QDir(m_backup->path()).filePath("two.ENC"), "x");
    QStringList dirs{m_backup->path()};
    m_view->ReConstructEnFileView(dirs);
    waitForRows(2);
    m_view->SetLoggedIn(true);

    const QModelIndex second = m_view->GetModel()->index(1, 0, m_view->rootIndex());
    const QPoint start = m_view->visualRect(second).center();
    QWidget *viewport = m_view->viewport();
    // Row 0 is selected first; pressing on row 1 and dragging must carry row 1's path, not the
    // earlier selection.
    QTest::mouseClick(
        viewport, Qt::LeftButton, Qt::NoModifier,
        m_view->visualRect(m_view->GetModel()->index(0, 0, m_view->rootIndex())).center());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // A move of exactly startDragDistance along x already starts the drag.
    SendMouseMove(viewport, start + QPoint(QApplication::startDragDistance(), 0), Qt::LeftButton);

    QCOMPARE(m_view->payloads,
             QStringList{m_view->GetModel()->fileInfo(second).absoluteFilePath() + ";"});
}

void TestEnFileInfoView::dragBeforeLogInIsRefusedWithWarning()
{
    waitForRows(3);
    m_view->SetLoggedIn(false);
    QWidget *viewport = m_view->viewport();
    const QPoint start =
        m_view->visualRect(m_view->GetModel()->index(0, 0, m_view->rootIndex())).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);

    ModalAnswer::Box box;
    // Arms the capture of the next message box, recording that it was seen with its title and
    // text.
    ModalAnswer::NextBox(&box);
    // 40 pixels, well beyond the drag distance; before log-in this shows the warning and starts no
    // drag.
    SendMouseMove(viewport, start + QPoint(40, 0), Qt::LeftButton);

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, QStringLiteral("请登录....."));
    QVERIFY(m_view->payloads.isEmpty());
}

void TestEnFileInfoView::dragStartsAtTheDragDistance_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("drags");

    QTest::newRow("equal to the distance") << 0 << 1;
    // Equal to the distance starts a drag and one pixel less does not: here the threshold is
    // inclusive, unlike ContainView's.
    QTest::newRow("one pixel less") << -1 << 0;
}

void TestEnFileInfoView::dragStartsAtTheDragDistance()
{
    QFETCH(int, extra);
    QFETCH(int, drags);

    waitForRows(3);
    m_view->SetLoggedIn(true);
    QWidget *viewport = m_view->viewport();
    const QPoint start =
        m_view->visualRect(m_view->GetModel()->index(0, 0, m_view->rootIndex())).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    const int distance = QApplication::startDragDistance() + extra;
    SendMouseMove(viewport, start + QPoint(distance / 2, distance - distance / 2), Qt::LeftButton);

    QCOMPARE(m_view->payloads.size(), drags);
}

void TestEnFileInfoView::dropFromOutsideSendsWholeTextAndLatestRoot()
{
    QStringList dirs{m_backup->path()};
    m_view->ReConstructEnFileView(dirs);
    // Showing another backup directory keeps the destination of the drops.
    m_view->GetModel()->setRootPath(m_home.path());
    m_view->setRootIndex(m_view->GetModel()->index(m_home.path()));

    QList<QStringList> received;
    // The signal passes both strings by reference; the lambda stores copies.
    connect(m_view, &EnFileInfoView::EnSrcList, this, [&received](QString &src, QString &dest) {
        received.append({src, dest});
    });

    QMimeData data;
    data.setText("/home/u/a.txt;/home/u/docs;");
    const DragAnswers answers = SendOutsideDrag(m_view->viewport(), &data);
    QVERIFY(answers.enter);
    // Only enter and move are asserted; the emitted signal shows the drop took effect.
    QVERIFY(answers.move);

    QCOMPARE(received.size(), 1);
    // The text arrives unsplit, and the destination is the backup folder, not the home folder the
    // view now shows.
    QCOMPARE(received.first(), (QStringList{"/home/u/a.txt;/home/u/docs;", m_backup->path()}));
}

void TestEnFileInfoView::dropWithoutTextIsRefused()
{
    int drops = 0;
    connect(m_view, &EnFileInfoView::EnSrcList, this, [&drops](QString &, QString &) { ++drops; });
    QMimeData data;
    data.setData("application/x-other", "bytes");
    const DragAnswers answers = SendOutsideDrag(m_view->viewport(), &data);
    QVERIFY(!answers.enter);
    QVERIFY(!answers.move);
    QVERIFY(!answers.drop);
    // With no text, the enter, move and drop are all refused and no signal is emitted.
    QCOMPARE(drops, 0);
}

QTEST_MAIN(TestEnFileInfoView)
#include "tst_enfileinfoview.moc"
