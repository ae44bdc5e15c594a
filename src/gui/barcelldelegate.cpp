#include "barcelldelegate.h"

#include <QProgressBar>

BarCellDelegate::BarCellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

BarCellDelegate::~BarCellDelegate() = default;

QWidget *BarCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    while (!m_spare.isEmpty()) {
        QProgressBar *bar = m_spare.takeLast();
        if (bar == nullptr || bar->parentWidget() != parent)
            continue;
        // As a new bar starts.
        bar->setRange(0, 100);
        bar->reset();
        return bar;
    }
    return new QProgressBar(parent);
}

void BarCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    Q_UNUSED(index);
    auto *bar = qobject_cast<QProgressBar *>(editor);
    if (bar == nullptr) {
        QStyledItemDelegate::destroyEditor(editor, index);
        return;
    }
    // The view has hidden it already.
    m_spare.append(bar);
    emit const_cast<BarCellDelegate *>(this)->BarReleased(bar);
}

void BarCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    Q_UNUSED(editor);
    Q_UNUSED(index);
}

void BarCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    Q_UNUSED(editor);
    Q_UNUSED(model);
    Q_UNUSED(index);
}

void BarCellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    Q_UNUSED(index);
    editor->setGeometry(option.rect);
}
