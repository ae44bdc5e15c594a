#include "fileinfoview.h"

#include "dragpayload.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>

FileDetailModel::FileDetailModel() : QFileSystemModel(nullptr)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("VRL/PATH"));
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
    if (parent != nullptr && parent->inherits("VorlSourceDlg")) {
        m_owner = parent;
        connect(this, SIGNAL(DeSrcList(QString &)), m_owner, SLOT(Slot_Decription(QString &)));
    }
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
    const QString text = DragPayload();
    if (text.isEmpty())
        return;
    ExecPayloadDrag(this, text);
}

void FileInfoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStartPos = event->position().toPoint();
    QAbstractItemView::mousePressEvent(event);
}

void FileInfoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_loggedIn) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请登录....."),
                             QMessageBox::Ok);
        return;
    }
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_dragStartPos).manhattanLength() >=
            QApplication::startDragDistance())
        performDrag();
    QAbstractItemView::mouseMoveEvent(event);
}

void FileInfoView::dragEnterEvent(QDragEnterEvent *event)
{
    if (AcceptsForeignText(event->mimeData(), event->source(), this)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileInfoView::dragMoveEvent(QDragMoveEvent *event)
{
    if (AcceptsForeignText(event->mimeData(), event->source(), this)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileInfoView::dropEvent(QDropEvent *event)
{
    if (event->mimeData() == nullptr || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Only the first path counts: one container is restored per drop.
    QString first = event->mimeData()
                        ->text()
                        .split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive)
                        .value(0);
    emit DeSrcList(first);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileInfoView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
}
