#pragma once

#include <QPoint>
#include <Qt>

class QMimeData;
class QWidget;

// What a view answered to a drag from outside the program, offering copy
// and move, that enters it, moves over it and is dropped on it.
struct DragAnswers
{
    bool enter = false;
    bool move = false;
    bool drop = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Sends the three events to `target` (a view's viewport) at `pos`; the drop
// goes even where enter and move were refused, so that the drop handler is
// tested on its own.
DragAnswers SendOutsideDrag(QWidget *target, const QMimeData *data, QPoint pos = QPoint(20, 20));
