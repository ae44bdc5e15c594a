#include "barcelldelegate.h"

#include <QProgressBar>

BarCellDelegate::BarCellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

BarCellDelegate::~BarCellDelegate() = default;

QProgressBar *BarCellDelegate::TakeBar(QWidget *viewport)
{
    while (!m_spare.isEmpty()) {
        QProgressBar *bar = m_spare.takeLast();
        if (bar == nullptr || bar->parentWidget() != viewport)
            continue;
        bar->setRange(0, 100);
        bar->reset();
        // Until the table lays its new cell out, a bar shows where it stands:
        // a kept one would show in the cell of the file before.
        bar->setGeometry(QRect());
        return bar;
    }
    auto *bar = new QProgressBar(viewport);
    bar->hide(); // shown when it is put into its cell
    bar->setGeometry(QRect());
    return bar;
}

void BarCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    auto *bar = qobject_cast<QProgressBar *>(editor);
    if (bar == nullptr) {
        QStyledItemDelegate::destroyEditor(editor, index);
        return;
    }
    // The view has hidden it already.
    m_spare.append(bar);
    emit const_cast<BarCellDelegate *>(this)->BarReleased(bar);
}
