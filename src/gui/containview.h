#pragma once

#include "icontainerframe.h"

#include <QPoint>

// The table of processed files. Rows are not selected by clicks; a drag out of
// it carries an empty "ClipWidget/Media-Resource" payload, and it refuses
// every drop.
class ContainView : public IContainerFrame
{
    Q_OBJECT

public:
    ContainView(int rows, int columns, QWidget *parent);
    ~ContainView() override;

    // Where a cell is in the viewport, from the headers, which know every
    // row and column at once. The table's own answer first lays out the
    // whole table whenever a layout is due: a bar put into its cell asks for
    // one, and making the next row current then ran it once per file.
    // Whatever is due is laid out when the event loop gets to it.
    QRect visualRect(const QModelIndex &index) const override;
    // Lays out what is due first: the scroll range must hold the rows added.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Runs the table's own drag; returns when it has ended.
    void startDrag(Qt::DropActions supportedActions) override;

protected slots:
    // A file's progress bar is an index widget, not an editor of data, and
    // needs none of an editor's closing steps. The first of them delivers
    // the widget's posted events (a bar has one from being shown), which
    // scans the whole event queue: during a job of many small files that
    // queue is long, and the scan per file made the window fall behind.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QPoint m_dragStartPos;
};
