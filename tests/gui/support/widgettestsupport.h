#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QString>

class QWidget;

// Answers the next modal message box from the event loop with `button` and
// records what it said.
struct AnsweredBox
{
    QString title;
    QString text;
    bool seen = false;
};
void AnswerNextBox(AnsweredBox *record, QMessageBox::StandardButton button = QMessageBox::Ok);

// A mouse move with `buttons` held, as the window system delivers it to a
// view's viewport (QTest::mouseMove carries no buttons).
void SendMouseMove(QWidget *viewport, QPoint pos, Qt::MouseButtons buttons);

// Creates an empty file (or one holding `content`) and returns its path.
QString MakeFile(const QString &path, const QByteArray &content = QByteArray());
