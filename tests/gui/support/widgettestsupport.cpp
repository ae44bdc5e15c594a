#include "widgettestsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace {

void PollForBox(AnsweredBox *record, QMessageBox::StandardButton button, int triesLeft)
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr) {
        if (triesLeft > 0)
            QTimer::singleShot(10, [=] { PollForBox(record, button, triesLeft - 1); });
        return;
    }
    record->title = box->windowTitle();
    record->text = box->text();
    record->seen = true;
    if (QAbstractButton *pressed = box->button(button))
        pressed->click();
    else
        box->reject();
}

} // namespace

void AnswerNextBox(AnsweredBox *record, QMessageBox::StandardButton button)
{
    QTimer::singleShot(0, [=] { PollForBox(record, button, 500); });
}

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
