#pragma once

#include <QModelIndexList>
#include <QString>

#include <optional>

class QDropEvent;
class QFileSystemModel;
class QMimeData;
class QMouseEvent;
class QObject;
class QPoint;
class QWidget;

// The text that the local file list and the container list exchange by drag
// and drop: the absolute path of every selected row once, in the order of the
// selection, each followed by ";".
QString DragPayloadText(const QModelIndexList &selected, const QFileSystemModel *model);

// Runs the drag of a payload from `source`; returns when the drag and whatever
// its drop started have ended. An empty payload (nothing selected) starts no
// drag. The source never moves or deletes anything.
void ExecPayloadDrag(QWidget *source, const QString &text);

// A list takes a drag that carries text and does not come from the list itself.
bool AcceptsForeignText(const QMimeData *data, const QObject *dragSource, const QObject *view);

// Both lists measure the drag distance from the last left-button press.
void NoteDragStart(const QMouseEvent *event, QPoint &dragStartPos);

// Dragging out of either list needs a logged-in user: while nobody is logged
// in, every mouse move over `view` warns and the view takes it no further.
// Returns whether the move may go on.
bool DragAllowed(QWidget *view, bool loggedIn);

// A move with the left button held at least the drag distance away from
// `dragStartPos` starts a drag.
bool DragDistanceReached(const QMouseEvent *event, const QPoint &dragStartPos);

// Takes a drag entering or moving over a list as a copy, or refuses it.
void AnswerDrag(QDropEvent *event, bool take);

// The text of a drop; a drop without text is ignored and gives nothing.
std::optional<QString> DroppedText(QDropEvent *event);
