#include "enfileinfoview.h"

#include "dragpayload.h"
#include "platforminfo.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>

EnFilesDetailModel::EnFilesDetailModel() : QFileSystemModel(nullptr)
{
    // A placeholder; the view sets the real root at once.
    setRootPath(QStringLiteral("D:/Vomar"));
}

EnFilesDetailModel::~EnFilesDetailModel() = default;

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
    m_model = new EnFilesDetailModel;
    m_model->setFilter(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setRootPath(m_rootDir);
    setModel(m_model);
    setRootIndex(m_model->index(m_rootDir));
}

EnFileInfoView::~EnFileInfoView()
{
    // The view does not own its model through a QObject parent.
    setModel(nullptr);
    delete m_model;
}

void EnFileInfoView::ReConstructEnFileView(QStringList &bfDirList)
{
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
    const QString text = DragPayload();
    if (text.isEmpty())
        return;
    ExecPayloadDrag(this, text);
}

void EnFileInfoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStartPos = event->position().toPoint();
    QAbstractItemView::mousePressEvent(event);
}

void EnFileInfoView::mouseMoveEvent(QMouseEvent *event)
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

void EnFileInfoView::dragEnterEvent(QDragEnterEvent *event)
{
    // The source is tested on the move that Qt sends right after the enter.
    if (event->mimeData() != nullptr && event->mimeData()->hasText()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void EnFileInfoView::dragMoveEvent(QDragMoveEvent *event)
{
    if (AcceptsForeignText(event->mimeData(), event->source(), this)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void EnFileInfoView::dropEvent(QDropEvent *event)
{
    if (event->mimeData() == nullptr || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    QString text = event->mimeData()->text();
    emit EnSrcList(text, m_rootDir);
}

void EnFileInfoView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
}
