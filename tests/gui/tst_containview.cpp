/*
 * Tests ContainView, a QTableWidget subclass built from a row count, a column count and a parent.
 * The tests cover its frame settings, when a mouse move starts a drag, that clicks select nothing
 * and that every drop is refused. They also check that the row and column headers grow to fit
 * labels as rows arrive or fonts change, that its visualRect agrees with QTableWidget's own, and
 * that scrollTo reaches rows inserted just before. ProbeContainView counts drags instead of
 * starting them.
 */
#include "containview.h"
#include "dragsend.h"
#include "widgettestsupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

namespace {

// Counts the drags the table would start instead of running them.
class ProbeContainView : public ContainView
{
public:
    // Three rows and four columns, with no parent.
    ProbeContainView() : ContainView(3, 4, nullptr) {}
    int drags = 0;

protected:
    // Replaces the base startDrag so a test only counts the start and no real drag loop runs.
    void startDrag(Qt::DropActions) override { ++drags; }
};

} // namespace

class TestContainView : public QObject
{
    Q_OBJECT

private slots:
    void settingsOfTheFrame();
    void dragStartsBeyondTheDragDistance_data();
    void dragStartsBeyondTheDragDistance();
    void clickSelectsNothing();
    void refusesEveryDrop_data();
    void refusesEveryDrop();
    void rowNumbersFitTheHeader_data();
    void rowNumbersFitTheHeader();
    void columnTitlesFitTheHeader_data();
    void columnTitlesFitTheHeader();
    void cellRectsAsTheTableHasThem_data();
    void cellRectsAsTheTableHasThem();
    void scrollingReachesRowsJustAdded();
};

void TestContainView::settingsOfTheFrame()
{
    ContainView view(0, 4, nullptr);
    QCOMPARE(view.rowCount(), 0);
    QCOMPARE(view.columnCount(), 4);
    QVERIFY(view.hasMouseTracking());
    // As constructed, both headers are hidden and both scroll bars are always shown.
    QVERIFY(view.horizontalHeader()->isHidden());
    QVERIFY(view.verticalHeader()->isHidden());
    QVERIFY(view.horizontalHeader()->stretchLastSection());
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(view.dragEnabled());
}

void TestContainView::dragStartsBeyondTheDragDistance_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<Qt::MouseButtons>("held");
    QTest::addColumn<int>("drags");

    // Moving exactly the drag distance starts no drag; one more pixel does, so the threshold is
    // exceeded only when strictly greater.
    QTest::newRow("equal to the distance") << 0 << Qt::MouseButtons(Qt::LeftButton) << 0;
    QTest::newRow("one pixel more") << 1 << Qt::MouseButtons(Qt::LeftButton) << 1;
    // The press was with the left button, but the move carries only the right one.
    QTest::newRow("without the left button") << 10 << Qt::MouseButtons(Qt::RightButton) << 0;
    QTest::newRow("no button") << 10 << Qt::MouseButtons(Qt::NoButton) << 0;
}

void TestContainView::dragStartsBeyondTheDragDistance()
{
    QFETCH(int, extra);
    QFETCH(Qt::MouseButtons, held);
    QFETCH(int, drags);

    ProbeContainView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint start(30, 30);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    const int distance = QApplication::startDragDistance() + extra;
    // The distance is split between x and y so the Manhattan length equals it: a distance of 11
    // gives the offset (5, 6).
    SendMouseMove(view.viewport(), start + QPoint(distance / 2, distance - distance / 2), held);
    QCOMPARE(view.drags, drags);
}

void TestContainView::clickSelectsNothing()
{
    ContainView view(3, 4, nullptr);
    for (int row = 0; row < 3; ++row)
        view.setItem(row, 0, new QTableWidgetItem(QString::number(row)));
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint onRow = view.visualItemRect(view.item(1, 0)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onRow);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onRow);
    // Neither a click nor a double click on row 1 selects it, despite the single-row selection
    // settings.
    QVERIFY(view.selectedItems().isEmpty());
}

void TestContainView::refusesEveryDrop_data()
{
    QTest::addColumn<QString>("format");

    QTest::newRow("payload of the lists") << "text/plain";
    // A custom format as well as plain text: neither is accepted.
    QTest::newRow("its own kind of drag") << "ClipWidget/Media-Resource";
}

void TestContainView::refusesEveryDrop()
{
    QFETCH(QString, format);

    ContainView view(2, 4, nullptr);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QMimeData data;
    // The payload is a semicolon-terminated path list.
    data.setData(format, "/home/u/a.txt;");
    const DragAnswers answers = SendOutsideDrag(view.viewport(), &data);
    // DragAnswers records whether the enter, move and drop events were accepted; none may be.
    QVERIFY(!answers.enter);
    QVERIFY(!answers.move);
    QVERIFY(!answers.drop);
    // The row count is unchanged, so the drop added nothing.
    QCOMPARE(view.rowCount(), 2);
}

void TestContainView::rowNumbersFitTheHeader_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("1") << 1;
    QTest::newRow("9") << 9;
    QTest::newRow("10") << 10;
    QTest::newRow("99") << 99;
    QTest::newRow("100") << 100;
    QTest::newRow("20,000") << 20000;
}

void TestContainView::rowNumbersFitTheHeader()
{
    QFETCH(int, rows);
    ContainView view(0, 4, nullptr);
    // Shown explicitly because the constructor hides it.
    view.verticalHeader()->show(); // as the working widget shows it
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Rows arrive one by one during a job; the header was sized at 0 rows.
    for (int row = 0; row < qMin(rows, 12); ++row)
        view.insertRow(row);
    view.setRowCount(rows);

    // What Qt's own header needs for these labels, measured label by label.
    QHeaderView measured(Qt::Vertical);
    measured.setModel(view.model());
    // A fresh horizontal-less QHeaderView on the same model yields the width its labels need
    // without ContainView's own sizing.
    const int needed = measured.sizeHint().width();
    QVERIFY(needed > 0);
    // QTRY_VERIFY2 polls, since the header may resize only once pending events are processed.
    QTRY_VERIFY2(view.verticalHeader()->width() >= needed,
                 qPrintable(QStringLiteral("%1 px for labels that need %2 px")
                                .arg(view.verticalHeader()->width())
                                .arg(needed)));
}

void TestContainView::columnTitlesFitTheHeader_data()
{
    // Rows with false triple the header font instead of changing the titles.
    QTest::addColumn<bool>("newTitles"); // else a larger font
    QTest::newRow("two-line titles") << true;
    QTest::newRow("larger font") << false;
}

void TestContainView::columnTitlesFitTheHeader()
{
    QFETCH(bool, newTitles);
    ContainView view(3, 4, nullptr);
    view.horizontalHeader()->show();
    view.setHorizontalHeaderLabels({"文件名", "大小", "创建时间", "状态"});
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A row inserted after showing; the header height measured after this is the baseline.
    view.insertRow(3); // rows come and go; the titles stay measured
    const int before = view.horizontalHeader()->height();

    if (newTitles) {
        view.setHorizontalHeaderLabels({"文件\n名", "大小", "创建时间", "状态"});
    } else {
        QFont font = view.horizontalHeader()->font();
        font.setPointSize(font.pointSize() * 3);
        view.horizontalHeader()->setFont(font);
    }

    // What Qt's own header needs for these titles.
    QHeaderView measured(Qt::Horizontal);
    measured.setModel(view.model());
    measured.setFont(view.horizontalHeader()->font());
    const int needed = measured.sizeHint().height();
    // The change must raise the needed height, or the later check would prove nothing.
    QVERIFY(needed > before);
    QTRY_VERIFY(view.horizontalHeader()->height() >= needed);
}

void TestContainView::cellRectsAsTheTableHasThem_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<bool>("headers");
    QTest::addColumn<int>("scrollRows");
    QTest::addColumn<int>("hiddenRow");
    // Columns: grid on or off, headers shown, scroll bar value, and a hidden row (-1 for none).
    QTest::newRow("grid, at the top") << true << false << 0 << -1;
    QTest::newRow("no grid") << false << false << 0 << -1;
    QTest::newRow("headers shown") << true << true << 0 << -1;
    QTest::newRow("scrolled") << true << true << 40 << -1;
    QTest::newRow("a row hidden") << true << false << 5 << 7;
}

// The table's rects, only without laying it out first: the same for every
// cell, shown or not, also once rows came and the table was scrolled.
void TestContainView::cellRectsAsTheTableHasThem()
{
    QFETCH(bool, grid);
    QFETCH(bool, headers);
    QFETCH(int, scrollRows);
    QFETCH(int, hiddenRow);
    ContainView view(0, 4, nullptr);
    view.resize(500, 300);
    view.setShowGrid(grid);
    view.horizontalHeader()->setVisible(headers);
    view.verticalHeader()->setVisible(headers);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int row = 0; row < 100; ++row) {
        view.insertRow(row);
        view.setItem(row, 0, new QTableWidgetItem(QString::number(row)));
    }
    if (hiddenRow >= 0)
        view.setRowHidden(hiddenRow, true);
    view.verticalScrollBar()->setValue(scrollRows);
    QCoreApplication::processEvents();
    for (int row = 0; row < 100; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QModelIndex index = view.model()->index(row, column);
            // The qualified call bypasses ContainView's override and gives QTableWidget's result
            // for the same index.
            QCOMPARE(view.visualRect(index), view.QTableWidget::visualRect(index));
        }
    }
    // An invalid index gives an empty rect.
    QCOMPARE(view.visualRect(QModelIndex()), QRect());
}

// Rows added just before the table is told to show one of them: it scrolls
// all the way there, though its layout had not yet been brought up to date.
void TestContainView::scrollingReachesRowsJustAdded()
{
    ContainView view(0, 4, nullptr);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int row = 0; row < 500; ++row)
        view.insertRow(row);
    const QModelIndex last = view.model()->index(499, 0);
    view.scrollTo(last);
    // visualRect is in viewport coordinates, so containment means row 499 is fully in sight.
    QVERIFY(view.viewport()->rect().contains(view.visualRect(last)));
}

QTEST_MAIN(TestContainView)
#include "tst_containview.moc"
