#include "directoryview.h"

#include "directorymodel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSettings>

DirectoryView::DirectoryView(QWidget *parent) : QTreeView(parent)
{
    header()->setHidden(true);
    header()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    resizeColumnToContents(0);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_follow = QPersistentModelIndex(); });
    QString noDirs;
    RefreshTree(noDirs, false);
}

DirectoryView::~DirectoryView() = default;

void DirectoryView::RefreshTree(QString &strDirs, bool bHide)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vorlenta"),
                       QStringLiteral("VRLPATH"));
    settings.beginGroup(QStringLiteral("mypath"));
    const QString rootFolder = settings.value(QStringLiteral("ResourcePath"), QString()).toString();
    settings.endGroup();

    // A fresh model each time, so nothing hidden for an earlier user survives.
    DirectoryModel *previousModel = m_model;
    QItemSelectionModel *previousSelection = selectionModel();
    m_model = new DirectoryModel(this);
    // The tree shows every level from the top, but Qt's file-system model
    // sorts only what lies below its root path: rooted at the stored folder,
    // "/" and each level above it kept the order in which the file system
    // lists them. Rooted at the top, every level is sorted by name as on a
    // first start; the stored folder is still expanded and scrolled to below.
    m_model->setRootPath(QString());
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    for (int i = 0; i < 7; ++i)
        m_filterLists.append(QStringList());
    m_model->setNameFilters(m_filterLists.at(m_filterLists.size() - 7));
    setModel(m_model);
    // The replaced model and its selection model, both the view's children,
    // go now rather than with the view: a log-in builds a new model each time.
    if (previousModel != nullptr) {
        delete previousSelection;
        delete previousModel;
    }

    const QModelIndex rootIndex = m_model->index(rootFolder, 0);
    if (bHide) {
        const QStringList dirs =
            strDirs.split(QStringLiteral("$%^&"), Qt::SkipEmptyParts, Qt::CaseSensitive);
        for (const QString &dir : dirs) {
            const QModelIndex index = m_model->index(dir);
            if (index.isValid())
                setRowHidden(index.row(), index.parent(), true);
        }
    }
    expand(rootIndex);
    scrollTo(rootIndex, QAbstractItemView::EnsureVisible);
    resizeColumnToContents(0);

    m_follow = QPersistentModelIndex(rootIndex);
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &DirectoryView::FollowStoredFolder);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &DirectoryView::FollowStoredFolder);
}

void DirectoryView::FollowStoredFolder()
{
    if (m_follow.isValid())
        scrollTo(m_follow, QAbstractItemView::EnsureVisible);
}

void DirectoryView::mousePressEvent(QMouseEvent *event)
{
    m_follow = QPersistentModelIndex();
    QTreeView::mousePressEvent(event);
}

void DirectoryView::keyPressEvent(QKeyEvent *event)
{
    m_follow = QPersistentModelIndex();
    QTreeView::keyPressEvent(event);
}

void DirectoryView::wheelEvent(QWheelEvent *event)
{
    m_follow = QPersistentModelIndex();
    QTreeView::wheelEvent(event);
}

void DirectoryView::SetBranchStyle()
{
    setStyleSheet(QStringLiteral(
        "QTreeView::item { background: rgb(108, 110, 108); color: rgb(255, 255, 255); }"
        "QTreeView::branch { background: rgb(108, 110, 108); }"
        "QTreeView::branch:has-siblings:!adjoins-item {"
        " background: rgb(108, 110, 108);"
        " border-image: url(:/Icons/stylesheet-vline.png) 0; }"
        "QTreeView::branch:has-siblings:adjoins-item {"
        " background: rgb(108, 110, 108);"
        " border-image: url(:/Icons/stylesheet-branch-more.png) 0; }"
        "QTreeView::branch:!has-children:!has-siblings:adjoins-item {"
        " background: rgb(108, 110, 108);"
        " border-image: url(:/Icons/stylesheet-branch-end.png) 0; }"
        "QTreeView::branch:has-children:!has-siblings:closed,"
        "QTreeView::branch:closed:has-children:has-siblings {"
        " background: rgb(108, 110, 108); border-image: none;"
        " image: url(:/Icons/stylesheet-branch-closed.png); }"
        "QTreeView::branch:open:has-children:!has-siblings,"
        "QTreeView::branch:open:has-children:has-siblings {"
        " background: rgb(108, 110, 108); border-image: none;"
        " image: url(:/Icons/stylesheet-branch-open.png); }"));
}
