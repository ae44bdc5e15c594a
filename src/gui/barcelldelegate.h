#pragma once

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

class QProgressBar;

// The status column of the table of processed files: each file's progress
// bar is a persistent editor of its cell. A bar that leaves its cell (its
// file completed, or its row went) is kept hidden and handed out again for
// a later file, reset to a new bar's range and value: creating and
// destroying a widget per file cost the GUI thread more than the job spent
// on a small file.
class BarCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit BarCellDelegate(QObject *parent = nullptr);
    ~BarCellDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    // The bars show progress only: nothing is read from or written to the
    // model.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    // The bar has left its cell and is out of sight.
    void BarReleased(QProgressBar *bar);

private:
    mutable QList<QPointer<QProgressBar>> m_spare;
};
