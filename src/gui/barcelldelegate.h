#pragma once

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

class QProgressBar;

// The status column of the table of processed files. Each file's progress
// bar is the index widget of its cell; when the view lets a bar go (its
// file completed and the cell closed it, or its row went), this delegate
// keeps it hidden and hands it out again for a later file, reset to a new
// bar's range and value: creating and destroying a widget per file cost the
// GUI thread more than the job spent on a small file.
class BarCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit BarCellDelegate(QObject *parent = nullptr);
    ~BarCellDelegate() override;

    // A bar that stands in no cell, as a new one would start: a kept one
    // when there is one, else a new child of `viewport`.
    QProgressBar *TakeBar(QWidget *viewport);

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

signals:
    // The bar has left its cell and is out of sight.
    void BarReleased(QProgressBar *bar);

private:
    mutable QList<QPointer<QProgressBar>> m_spare;
};
