#pragma once

#include <QModelIndexList>
#include <QString>

class QFileSystemModel;
class QMimeData;
class QObject;
class QWidget;

// The text that the local file list and the container list exchange by drag
// and drop: the absolute path of every selected row once, in the order of the
// selection, each followed by ";".
QString DragPayloadText(const QModelIndexList &selected, const QFileSystemModel *model);

// Runs the drag of a payload from `source`; returns when the drag and whatever
// its drop started have ended. The source never moves or deletes anything.
void ExecPayloadDrag(QWidget *source, const QString &text);

// A list takes a drag that carries text and does not come from the list itself.
bool AcceptsForeignText(const QMimeData *data, const QObject *dragSource, const QObject *view);
