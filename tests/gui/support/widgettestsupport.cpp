/*
 * Sends a synthetic mouse move to a viewport with global coordinates mapped from it, and writes
 * test files, returning the path whether or not the write succeeded.
 */
#include "widgettestsupport.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWidget>

void SendMouseMove(QWidget *viewport, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(viewport->mapToGlobal(pos)),
                     Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

QString MakeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}
