/*
 * Plays a drag from outside the program over a widget by sending it enter, move and drop events in
 * turn at one point, and records whether each was accepted.
 */
#include "dragsend.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

DragAnswers SendOutsideDrag(QWidget *target, const QMimeData *data, QPoint pos)
{
    constexpr Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    DragAnswers answers;
    QDragEnterEvent enter(pos, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    answers.enter = enter.isAccepted();
    QDragMoveEvent move(pos, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    answers.move = move.isAccepted();
    QDropEvent drop(QPointF(pos), offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    answers.drop = drop.isAccepted();
    // Read after the handler has run, so it holds the action the handler settled on.
    answers.dropAction = drop.dropAction();
    return answers;
}
