#pragma once

#include <QPoint>
#include <QString>

class QWidget;

// A mouse move with `buttons` held, as the window system delivers it to a
// view's viewport (QTest::mouseMove carries no buttons).
void SendMouseMove(QWidget *viewport, QPoint pos, Qt::MouseButtons buttons);

// Creates an empty file (or one holding `content`) and returns its path.
QString MakeFile(const QString &path, const QByteArray &content = QByteArray());
