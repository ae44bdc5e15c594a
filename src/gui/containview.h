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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Runs the table's own drag; returns when it has ended.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPoint m_dragStartPos;
};
