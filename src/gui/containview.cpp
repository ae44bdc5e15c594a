#include "containview.h"

#include "columnheader.h"
#include "rownumberheader.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>

ContainView::ContainView(int rows, int columns, QWidget *parent)
    : IContainerFrame(rows, columns, parent), m_dragStartPos(0, 0)
{
    // A row is added per restored file while the current cell follows the
    // work; this header keeps that from measuring the row labels each time.
    const bool headerHidden = verticalHeader()->isHidden();
    auto *rowHeader = new RowNumberHeader(this);
    setVerticalHeader(rowHeader);
    rowHeader->setHidden(headerHidden);
    // Likewise for the column titles, which a restore's rows measured anew.
    QHeaderView *frameHeader = horizontalHeader();
    auto *columnHeader = new ColumnHeader(this);
    columnHeader->setStretchLastSection(frameHeader->stretchLastSection());
    const bool titlesHidden = frameHeader->isHidden();
    setHorizontalHeader(columnHeader);
    columnHeader->setHidden(titlesHidden);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    // Each file's progress bar shows in and leaves the status column. Without
    // a layout, every show and hide of a child posts a layout request to the
    // viewport, and while one is pending Qt searches its whole queue of
    // pending events (thousands of a job's queued calls) for it each time. A
    // disabled layout, which manages nothing, takes those requests instead.
    auto *childLayout = new QVBoxLayout(viewport());
    childLayout->setContentsMargins(0, 0, 0, 0);
    childLayout->setEnabled(false);
}

ContainView::~ContainView() = default;

QRect ContainView::visualRect(const QModelIndex &index) const
{
    const int row = index.row();
    const int column = index.column();
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        isIndexHidden(index) || rowSpan(row, column) != 1 || columnSpan(row, column) != 1)
        return IContainerFrame::visualRect(index);
    // The grid line belongs to the cell before it.
    const int grid = showGrid() ? 1 : 0;
    return QRect(columnViewportPosition(column), rowViewportPosition(row),
                 columnWidth(column) - grid, rowHeight(row) - grid);
}

void ContainView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    IContainerFrame::visualRect(index); // the layout that is due, if any
    IContainerFrame::scrollTo(index, hint);
}

void ContainView::mousePressEvent(QMouseEvent *event)
{
    // Only the drag origin is kept: a click neither selects nor moves the
    // current cell.
    m_dragStartPos = event->position().toPoint();
}

void ContainView::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_dragStartPos).manhattanLength() >
            QApplication::startDragDistance())
        startDrag(Qt::MoveAction);
    // The plain widget handler: no drag selection and no item drag of the view.
    QWidget::mouseMoveEvent(event);
}

void ContainView::dragEnterEvent(QDragEnterEvent *event)
{
    Q_UNUSED(event);
}

void ContainView::dragMoveEvent(QDragMoveEvent *event)
{
    Q_UNUSED(event);
}

void ContainView::dropEvent(QDropEvent *event)
{
    Q_UNUSED(event);
}

void ContainView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    auto *mimeData = new QMimeData;
    mimeData->setData(QStringLiteral("ClipWidget/Media-Resource"), QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData);
    drag->setHotSpot(QPoint(0, 0));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void ContainView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (qobject_cast<QProgressBar *>(editor) != nullptr && !editor->hasFocus())
        return;
    IContainerFrame::closeEditor(editor, hint);
}
