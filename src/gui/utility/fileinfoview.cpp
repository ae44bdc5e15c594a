/*
 * Provides the model and the view of the local file list. The model takes its root from the
 * ResourcePath value in the VRL/PATH group of the default settings and aligns every cell to the
 * left. The view starts its own drag from mouseMoveEvent after a check on the logged-in flag and
 * on the distance from the press point, and the drag carries the selected rows as ";"-joined
 * paths. A text dropped from another source becomes one DeSrcList emission that carries only the
 * first path. A list of suffixes is kept for callers' name checks.
 */
#include "fileinfoview.h"

#include "dragpayload.h"
#include "vorlsourcedlg.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QSettings>

FileDetailModel::FileDetailModel(QObject *parent) : QFileSystemModel(parent)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("VRL/PATH"));
    // With no saved value, the root is an empty path.
    const QString root = settings.value(QStringLiteral("ResourcePath"), QString()).toString();
    settings.endGroup();
    setRootPath(root);
}

FileDetailModel::~FileDetailModel() = default;

QVariant FileDetailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QFileSystemModel::data(index, role);
}

FileInfoView::FileInfoView(QWidget *parent) : QTableView(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalHeader()->setStretchLastSection(true);
    setSortingEnabled(false);
    verticalHeader()->setHidden(true);

    // Only the main working widget restores containers; under any other
    // parent a drop is handed to no one.
    m_owner = qobject_cast<VorlSourceDlg *>(parent);
    if (m_owner != nullptr)
        connect(this, &FileInfoView::DeSrcList, m_owner, &VorlSourceDlg::Slot_Decription);
}

FileInfoView::~FileInfoView() = default;

void FileInfoView::SetSuffixList(QStringList suffixList)
{
    m_suffixList.clear();
    m_suffixList = std::move(suffixList);
}

bool FileInfoView::EndsWithSuffix(QString fileName) const
{
    for (const QString &suffix : m_suffixList) {
        // Suffixes match case-sensitively: with ".jpg" in the list, "a.JPG" gives false.
        if (fileName.endsWith(suffix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString FileInfoView::DragPayload() const
{
    return DragPayloadText(selectedIndexes(), qobject_cast<const QFileSystemModel *>(model()));
}

void FileInfoView::performDrag()
{
    ExecPayloadDrag(this, DragPayload());
}

void FileInfoView::mousePressEvent(QMouseEvent *event)
{
    // The press point lands in m_dragStartPos, which mouseMoveEvent later passes to the distance
    // check.
    NoteDragStart(event, m_dragStartPos);
    QAbstractItemView::mousePressEvent(event);
}

void FileInfoView::mouseMoveEvent(QMouseEvent *event)
{
    // When the check fails, the base handler is skipped as well, so moving the mouse does not
    // extend the selection either.
    if (!DragAllowed(this, m_loggedIn))
        return;
    if (DragDistanceReached(event, m_dragStartPos))
        performDrag();
    QAbstractItemView::mouseMoveEvent(event);
}

void FileInfoView::dragEnterEvent(QDragEnterEvent *event)
{
    AnswerDrag(event, AcceptsForeignText(event->mimeData(), event->source(), this));
}

void FileInfoView::dragMoveEvent(QDragMoveEvent *event)
{
    AnswerDrag(event, AcceptsForeignText(event->mimeData(), event->source(), this));
}

void FileInfoView::dropEvent(QDropEvent *event)
{
    std::optional<QString> text = DroppedText(event);
    if (!text)
        return;
    // Only the first path counts: one container is restored per drop.
    QString first = text->split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive).value(0);
    emit DeSrcList(first);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileInfoView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
}
