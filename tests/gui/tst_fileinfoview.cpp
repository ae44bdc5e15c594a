/*
 * Exercises FileInfoView, the local file list, against a real FileDetailModel over a temporary
 * directory. init builds a fresh parent widget, ProbeFileInfoView and model for every test.
 * loadFiles then fills the directory, waits for the model's directoryLoaded signal and sorts the
 * rows before any mouse or drag event is sent. ProbeFileInfoView replaces performDrag, so a
 * started drag only records the DragPayload() string in payloads, and tests count and compare
 * those strings. Drops from outside go through SendOutsideDrag and are read back from the
 * DeSrcList signal. The log-in gate is checked through ModalAnswer, which captures the next
 * message box.
 */
#include "dragsend.h"
#include "fileinfoview.h"
#include "modalanswer.h"
#include "widgettestsupport.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Records the drags the view would start instead of running them.
class ProbeFileInfoView : public FileInfoView
{
public:
    explicit ProbeFileInfoView(QWidget *parent) : FileInfoView(parent) {}
    // Instead of starting a drag, appends whatever DragPayload() returns at that moment, so each
    // drag the view decides to start leaves exactly one entry.
    void performDrag() override { payloads.append(DragPayload()); }
    // One entry per performDrag call, in call order; a new view is made in init, so each test
    // starts with an empty list.
    QStringList payloads;
};

// The filter the main working widget gives the local file list.
constexpr QDir::Filters kListFilter = QDir::Files | QDir::AllDirs | QDir::NoDot |
                                      QDir::NoDotAndDotDot | QDir::CaseSensitive | QDir::System;

// The kinds of directory entry whose listing the filter decides.
enum class EntryKind { File, Folder, HiddenFile, HiddenFolder, Fifo, DanglingLink };

} // namespace

// Each slot runs between init and cleanup, so every test and every data row gets its own widgets,
// model and empty directory.
class TestFileInfoView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void payloadHoldsEachSelectedRowOnce_data();
    void payloadHoldsEachSelectedRowOnce();
    void dragBeforeLogInIsRefusedWithWarning();
    void dragStartsAtTheDragDistance_data();
    void dragStartsAtTheDragDistance();
    void dropFromOutsideHandsOnFirstPath_data();
    void dropFromOutsideHandsOnFirstPath();
    void dropWithoutTextIsRefused();
    void listsSystemEntriesButNotHiddenOnes_data();
    void listsSystemEntriesButNotHiddenOnes();
    void everyColumnIsLeftAligned();
    void suffixesMatchCaseSensitively_data();
    void suffixesMatchCaseSensitively();

private:
    QString rowPath(int row) const;
    QPoint rowCenter(int row) const;
    void loadFiles(const QStringList &names);

    // Unlike m_dir, lives for the whole run; its path is exported as XDG_CONFIG_HOME in
    // initTestCase.
    QTemporaryDir m_config;
    // Created in init and deleted in cleanup, so files from one test never show up in the next.
    QTemporaryDir *m_dir = nullptr;
    QWidget *m_parent = nullptr;
    ProbeFileInfoView *m_view = nullptr;
    // Has no parent widget, so cleanup deletes it separately, after m_parent has taken the view
    // down with it.
    FileDetailModel *m_model = nullptr;
};

void TestFileInfoView::initTestCase()
{
    // Runs once before any test, so anything that follows the XDG base directory rules reads and
    // writes its configuration inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestFileInfoView::init()
{
    m_dir = new QTemporaryDir;
    m_parent = new QWidget;
    // Child of m_parent, so deleting m_parent in cleanup frees the view too.
    m_view = new ProbeFileInfoView(m_parent);
    m_model = new FileDetailModel;
    // Same filter the program uses for its list; listsSystemEntriesButNotHiddenOnes depends on its
    // QDir::System flag and on the absence of QDir::Hidden.
    m_model->setFilter(kListFilter);
    m_parent->resize(700, 500);
    m_view->resize(700, 500);
    m_parent->show();
    // Clicks and visualRect need a laid-out, exposed window; without this wait, rowCenter can
    // return points that hit no row.
    QVERIFY(QTest::qWaitForWindowExposed(m_parent));
}

void TestFileInfoView::cleanup()
{
    // The view goes with its parent before the model it still points at is deleted.
    delete m_parent;
    delete m_model;
    delete m_dir;
}

// Writes each name as a one-byte file, then roots both the model and the view in the directory and
// returns once every file is a row.
void TestFileInfoView::loadFiles(const QStringList &names)
{
    for (const QString &name : names)
        MakeFile(m_dir->filePath(name), "x");
    // The spy is made before setRootPath, so the directoryLoaded that call triggers cannot be
    // missed.
    QSignalSpy loaded(m_model, &QFileSystemModel::directoryLoaded);
    m_model->setRootPath(m_dir->path());
    m_view->setModel(m_model);
    m_view->setRootIndex(m_model->index(m_dir->path()));
    QVERIFY(loaded.wait());
    // Loading can be reported before all rows are in, so this polls until the row count matches,
    // for example 5 for the five files of payloadHoldsEachSelectedRowOnce.
    QTRY_COMPARE(m_model->rowCount(m_view->rootIndex()), names.size());
    // The model sorts on a timer after loading; sort now, so that no late sort
    // moves rows under a press or a selection of the test.
    m_model->sort(0, Qt::AscendingOrder);
}

// Path of a row under the view's root, in the ascending order loadFiles leaves, so row 0 of
// a.txt..e.txt is a.txt.
QString TestFileInfoView::rowPath(int row) const
{
    return m_model->filePath(m_model->index(row, 0, m_view->rootIndex()));
}

// Centre of the row's first-column cell in viewport coordinates, which is where mouse events are
// sent.
QPoint TestFileInfoView::rowCenter(int row) const
{
    return m_view->visualRect(m_model->index(row, 0, m_view->rootIndex())).center();
}

// "shift" clicks row 1 and then shift-clicks row 3, which selects the range 1, 2, 3; "ctrl" adds
// rows 0, 2 and 4 one by one.
void TestFileInfoView::payloadHoldsEachSelectedRowOnce_data()
{
    QTest::addColumn<Qt::KeyboardModifier>("modifier");
    QTest::addColumn<QList<int>>("clickedRows");
    QTest::addColumn<QList<int>>("expectedRows");

    QTest::newRow("shift") << Qt::ShiftModifier << QList<int>{1, 3} << QList<int>{1, 2, 3};
    QTest::newRow("ctrl") << Qt::ControlModifier << QList<int>{0, 2, 4} << QList<int>{0, 2, 4};
}

void TestFileInfoView::payloadHoldsEachSelectedRowOnce()
{
    QFETCH(Qt::KeyboardModifier, modifier);
    QFETCH(QList<int>, clickedRows);
    QFETCH(QList<int>, expectedRows);

    loadFiles({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    m_view->SetLoggedIn(true);
    QWidget *viewport = m_view->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCenter(clickedRows.first()));
    for (int i = 1; i < clickedRows.size(); ++i)
        QTest::mouseClick(viewport, Qt::LeftButton, modifier, rowCenter(clickedRows.at(i)));

    // The press lands on a row that is already selected and carries the same modifier; the move
    // that follows goes 5 pixels past startDragDistance(), so a drag begins.
    const QPoint start = rowCenter(expectedRows.last());
    QTest::mousePress(viewport, Qt::LeftButton, modifier, start);
    SendMouseMove(viewport, start + QPoint(QApplication::startDragDistance() + 5, 0),
                  Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifier, start);

    // Expected text is each row's absolute path followed by ";" in row order, e.g. for "shift"
    // dir/b.txt;dir/c.txt;dir/d.txt;.
    QString expected;
    for (int row : expectedRows)
        expected += QDir(m_dir->path()).absoluteFilePath(QFileInfo(rowPath(row)).fileName()) + ";";
    // Exactly one drag was started, and its text names each selected row once.
    QCOMPARE(m_view->payloads.size(), 1);
    QCOMPARE(m_view->payloads.first(), expected);
}

// With the user logged out, a drag gesture must raise a warning box and start no drag.
void TestFileInfoView::dragBeforeLogInIsRefusedWithWarning()
{
    loadFiles({"a.txt", "b.txt", "c.txt"});
    m_view->SetLoggedIn(false);
    QWidget *viewport = m_view->viewport();
    const QPoint start = rowCenter(1);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);

    ModalAnswer::Box box;
    // Armed before the move, so the box the move raises is captured instead of blocking the test.
    ModalAnswer::NextBox(&box);
    SendMouseMove(viewport, start + QPoint(QApplication::startDragDistance() * 3, 0),
                  Qt::LeftButton);

    // The box was shown with its fixed title and text, no drag was recorded, and row 1 stayed
    // selected.
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, QStringLiteral("请登录....."));
    QVERIFY(m_view->payloads.isEmpty());
    QVERIFY(m_view->selectionModel()->isRowSelected(1, m_view->rootIndex()));
}

// extra is added to startDragDistance(). "equal to the distance" expects a drag, "one pixel less"
// expects none, and a move with only the right button held expects none even past the distance.
void TestFileInfoView::dragStartsAtTheDragDistance_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<Qt::MouseButtons>("held");
    QTest::addColumn<int>("drags");

    QTest::newRow("equal to the distance") << 0 << Qt::MouseButtons(Qt::LeftButton) << 1;
    QTest::newRow("one pixel less") << -1 << Qt::MouseButtons(Qt::LeftButton) << 0;
    QTest::newRow("right button only") << 5 << Qt::MouseButtons(Qt::RightButton) << 0;
}

void TestFileInfoView::dragStartsAtTheDragDistance()
{
    QFETCH(int, extra);
    QFETCH(Qt::MouseButtons, held);
    QFETCH(int, drags);

    loadFiles({"a.txt", "b.txt"});
    m_view->SetLoggedIn(true);
    QWidget *viewport = m_view->viewport();
    const QPoint start = rowCenter(0);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // Split across both axes: the distance is the Manhattan length.
    const int distance = QApplication::startDragDistance() + extra;
    // If startDragDistance() is 10, extra 0 moves by (5, 5), a Manhattan length of 10, while extra
    // -1 moves by (5, 4), a length of 9.
    SendMouseMove(viewport, start + QPoint(distance - distance / 2, distance / 2), held);

    QCOMPARE(m_view->payloads.size(), drags);
}

// The text is cut at its first ';' and only the part before it is handed on. Without a separator
// the whole text goes through, and an empty text hands on an empty path.
void TestFileInfoView::dropFromOutsideHandsOnFirstPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("handed");

    QTest::newRow("container path") << "/backup/photos.ENC;"
                                    << "/backup/photos.ENC";
    QTest::newRow("several paths") << "/a/x.ENC;/a/y.ENC;"
                                   << "/a/x.ENC";
    QTest::newRow("no separator") << "/a/plain"
                                  << "/a/plain";
    QTest::newRow("empty text") << ""
                                << "";
    // A ';' inside a name also cuts there, so "/a/b;c.ENC;" hands on "/a/b".
    QTest::newRow("name holding a separator") << "/a/b;c.ENC;"
                                              << "/a/b";
}

void TestFileInfoView::dropFromOutsideHandsOnFirstPath()
{
    QFETCH(QString, text);
    QFETCH(QString, handed);

    // No log-in: the gate applies to drags that start in the program's lists.
    m_view->SetLoggedIn(false);
    // Collects every path DeSrcList emits, so the test can check both how many there are and what
    // they hold.
    QStringList received;
    connect(m_view, &FileInfoView::DeSrcList, this,
            [&received](QString &path) { received.append(path); });

    QMimeData data;
    data.setText(text);
    // Sends enter, move and drop to the viewport and reports whether each was accepted, together
    // with the drop action.
    const DragAnswers answers = SendOutsideDrag(m_view->viewport(), &data);
    QVERIFY(answers.enter);
    QVERIFY(answers.move);
    QVERIFY(answers.drop);
    // An accepted drop is a copy, and DeSrcList fires exactly once, with the first path.
    QCOMPARE(answers.dropAction, Qt::CopyAction);
    QCOMPARE(received, QStringList{handed});
}

// Data that holds only a non-text format is refused at enter, move and drop, and DeSrcList never
// fires.
void TestFileInfoView::dropWithoutTextIsRefused()
{
    QStringList received;
    connect(m_view, &FileInfoView::DeSrcList, this,
            [&received](QString &path) { received.append(path); });
    QMimeData data;
    data.setData("application/x-other", "bytes");
    const DragAnswers answers = SendOutsideDrag(m_view->viewport(), &data);
    QVERIFY(!answers.enter);
    QVERIFY(!answers.move);
    QVERIFY(!answers.drop);
    QVERIFY(received.isEmpty());
}

// Dot-named entries are left out. A FIFO and a link whose target does not exist are listed,
// because the QDir::System flag in kListFilter admits them.
void TestFileInfoView::listsSystemEntriesButNotHiddenOnes_data()
{
    QTest::addColumn<EntryKind>("kind");
    QTest::addColumn<bool>("listed");

    QTest::newRow("plain file") << EntryKind::File << true;
    QTest::newRow("folder") << EntryKind::Folder << true;
    QTest::newRow("hidden file") << EntryKind::HiddenFile << false;
    QTest::newRow("hidden folder") << EntryKind::HiddenFolder << false;
    QTest::newRow("fifo (system entry)") << EntryKind::Fifo << true;
    QTest::newRow("dangling link (system entry)") << EntryKind::DanglingLink << true;
}

void TestFileInfoView::listsSystemEntriesButNotHiddenOnes()
{
    QFETCH(EntryKind, kind);
    QFETCH(bool, listed);

    const QDir dir(m_dir->path());
    QString name;
    switch (kind) {
    case EntryKind::File:
        name = "entry.txt";
        MakeFile(dir.filePath(name), "x");
        break;
    case EntryKind::Folder:
        name = "entry";
        QVERIFY(dir.mkdir(name));
        break;
    case EntryKind::HiddenFile:
        name = ".entry";
        MakeFile(dir.filePath(name), "x");
        break;
    case EntryKind::HiddenFolder:
        name = ".entrydir";
        QVERIFY(dir.mkdir(name));
        break;
    case EntryKind::Fifo:
        name = "pipe";
        // mkfifo returns 0 on success; mode 0600 gives the owner read and write access only.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0600), 0);
        break;
    case EntryKind::DanglingLink:
        name = "dangling";
        // The target is never created, so the link dangles.
        QVERIFY(QFile::link(dir.filePath("missing-target"), dir.filePath(name)));
        break;
    }
    // A visible neighbour, so that loading always ends with one row at least.
    MakeFile(dir.filePath("zz-visible.txt"), "x");

    // Spy made before setRootPath for the same reason as in loadFiles.
    QSignalSpy loaded(m_model, &QFileSystemModel::directoryLoaded);
    m_model->setRootPath(dir.path());
    m_view->setModel(m_model);
    m_view->setRootIndex(m_model->index(dir.path()));
    QVERIFY(loaded.wait());
    // Waits until at least the visible neighbour has become a row; only then is the row list read.
    QTRY_VERIFY(m_model->rowCount(m_view->rootIndex()) >= 1);

    QStringList names;
    for (int row = 0; row < m_model->rowCount(m_view->rootIndex()); ++row)
        names << m_model->fileName(m_model->index(row, 0, m_view->rootIndex()));
    // Passes when the created name is among the rows exactly when the data row says it should be
    // listed.
    QCOMPARE(names.contains(name), listed);
}

// For every column of the single row, TextAlignmentRole gives AlignLeft | AlignVCenter; an invalid
// index gives no display value, and column 0 displays the bare file name.
void TestFileInfoView::everyColumnIsLeftAligned()
{
    loadFiles({"a.txt"});
    const int expected = int(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < m_model->columnCount(m_view->rootIndex()); ++column) {
        const QModelIndex index = m_model->index(0, column, m_view->rootIndex());
        QCOMPARE(m_model->data(index, Qt::TextAlignmentRole).toInt(), expected);
    }
    QVERIFY(!m_model->data(QModelIndex(), Qt::DisplayRole).isValid());
    QCOMPARE(m_model->data(m_model->index(0, 0, m_view->rootIndex()), Qt::DisplayRole).toString(),
             QStringLiteral("a.txt"));
}

// A name matches when it ends with any suffix in the list, compared case-sensitively, so "a.enc"
// misses ".ENC" and an empty list matches nothing.
void TestFileInfoView::suffixesMatchCaseSensitively_data()
{
    QTest::addColumn<QStringList>("suffixes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    const QStringList both{".ENC", ".txt"};
    QTest::newRow("first suffix") << both << "a.ENC" << true;
    QTest::newRow("second suffix") << both << "notes.txt" << true;
    QTest::newRow("other case") << both << "a.enc" << false;
    QTest::newRow("no suffix") << both << "README" << false;
    QTest::newRow("empty list") << QStringList() << "a.ENC" << false;
}

void TestFileInfoView::suffixesMatchCaseSensitively()
{
    QFETCH(QStringList, suffixes);
    QFETCH(QString, name);
    QFETCH(bool, matches);

    // A stale list is set first, so the check shows that the second call replaces the list rather
    // than adding to it.
    m_view->SetSuffixList({"stale"});
    m_view->SetSuffixList(suffixes);
    QCOMPARE(m_view->EndsWithSuffix(name), matches);
}

QTEST_MAIN(TestFileInfoView)
#include "tst_fileinfoview.moc"
