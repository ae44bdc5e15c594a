/*
 * Shows the files and folders of one backup directory in a single-selection, read-only table, and
 * handles drag and drop in both directions for that table. The model is created once in the
 * constructor and rooted at the default backup directory. ReConstructEnFileView later moves the
 * same model to a given directory and hides files that do not match the .ENC filter. A press
 * records the start point, and a move past the drag distance starts a drag of the selection when
 * DragAllowed passes. A drop of text is passed on through EnSrcList, together with the directory
 * shown at that moment.
 */
#include "enfileinfoview.h"

#include "dragpayload.h"
#include "platforminfo.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>

EnFilesDetailModel::EnFilesDetailModel(QObject *parent) : QFileSystemModel(parent)
{
    // A placeholder; the view sets the real root at once.
    setRootPath(QStringLiteral("D:/Vomar"));
}

EnFilesDetailModel::~EnFilesDetailModel() = default;

// Every valid cell of every column is left-aligned and vertically centred. An invalid index gets
// an empty value, and every other role is answered by QFileSystemModel.
QVariant EnFilesDetailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QFileSystemModel::data(index, role);
}

EnFileInfoView::EnFileInfoView(QWidget *parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalHeader()->setStretchLastSection(true);
    setSortingEnabled(false);
    verticalHeader()->setHidden(true);
    setAcceptDrops(true);
    setDragEnabled(true);

    m_rootDir = Platform::DefaultBackupDir();
    m_model = new EnFilesDetailModel(this);
    m_model->setFilter(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
    // setRootPath starts loading and watching that directory. The index of the same path is then
    // made the root, so the table lists only that directory's entries.
    m_model->setRootPath(m_rootDir);
    setModel(m_model);
    setRootIndex(m_model->index(m_rootDir));
}

EnFileInfoView::~EnFileInfoView() = default;

void EnFileInfoView::ReConstructEnFileView(QStringList &bfDirList)
{
    // An empty list leaves the view as it is. Only the first entry is used; any further entries
    // are ignored.
    if (bfDirList.isEmpty())
        return;
    m_rootDir = bfDirList.at(0);
    // Entries that fail the name filter are hidden, not shown disabled. The
    // filter is not case-sensitive, and folders are not subject to it.
    m_model->setNameFilterDisables(false);
    m_model->setNameFilters(QStringList{QStringLiteral("*.ENC")});
    m_model->setRootPath(m_rootDir);
    setModel(m_model);
    setRootIndex(m_model->index(m_rootDir));
}

QString EnFileInfoView::DragPayload() const
{
    return DragPayloadText(selectedIndexes(), m_model);
}

void EnFileInfoView::performDrag()
{
    ExecPayloadDrag(this, DragPayload());
}

void EnFileInfoView::mousePressEvent(QMouseEvent *event)
{
    // The press position is stored so that mouseMoveEvent can measure the drag distance from it.
    NoteDragStart(event, m_dragStartPos);
    QAbstractItemView::mousePressEvent(event);
}

void EnFileInfoView::mouseMoveEvent(QMouseEvent *event)
{
    // When no drag is allowed, the base handler is not called either, so the move is dropped
    // entirely.
    if (!DragAllowed(this, m_loggedIn))
        return;
    // performDrag returns only when the drag has ended; after that, the base handler still
    // receives the move.
    if (DragDistanceReached(event, m_dragStartPos))
        performDrag();
    QAbstractItemView::mouseMoveEvent(event);
}

void EnFileInfoView::dragEnterEvent(QDragEnterEvent *event)
{
    // The source is tested on the move that Qt sends right after the enter.
    AnswerDrag(event, event->mimeData() != nullptr && event->mimeData()->hasText());
}

void EnFileInfoView::dragMoveEvent(QDragMoveEvent *event)
{
    AnswerDrag(event, AcceptsForeignText(event->mimeData(), event->source(), this));
}

void EnFileInfoView::dropEvent(QDropEvent *event)
{
    // Nothing is emitted when DroppedText yields no text.
    std::optional<QString> text = DroppedText(event);
    if (!text)
        return;
    // The receiver gets the dropped text, with the directory shown now as the destination.
    emit EnSrcList(*text, m_rootDir);
}

void EnFileInfoView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
}
