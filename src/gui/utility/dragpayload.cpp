#include "dragpayload.h"

#include <QApplication>
#include <QDebug>
#include <QDrag>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSet>
#include <QWidget>

QString DragPayloadText(const QModelIndexList &selected, const QFileSystemModel *model)
{
    QString text;
    if (model == nullptr)
        return text;
    // Whole-row selection reports every column of a row; each row counts once.
    QSet<int> rowsTaken;
    for (const QModelIndex &index : selected) {
        if (rowsTaken.contains(index.row()))
            continue;
        rowsTaken.insert(index.row());
        text += model->fileInfo(index).absoluteFilePath();
        text += QLatin1Char(';');
    }
    return text;
}

void ExecPayloadDrag(QWidget *source, const QString &text)
{
    if (text.isEmpty())
        return;
    auto *mimeData = new QMimeData;
    mimeData->setText(text);
    auto *drag = new QDrag(source);
    drag->setMimeData(mimeData);
    drag->setHotSpot(QPoint(0, 0));
    drag->setPixmap(QPixmap(QStringLiteral(":Resources/images/person.png")));
    if (drag->exec(Qt::MoveAction) == Qt::CopyAction)
        qDebug() << "DirectoryView::performDrag CopyAction.";
}

bool AcceptsForeignText(const QMimeData *data, const QObject *dragSource, const QObject *view)
{
    return data != nullptr && data->hasText() && dragSource != view;
}

void NoteDragStart(const QMouseEvent *event, QPoint &dragStartPos)
{
    if (event->button() == Qt::LeftButton)
        dragStartPos = event->position().toPoint();
}

bool DragAllowed(QWidget *view, bool loggedIn)
{
    if (loggedIn)
        return true;
    QMessageBox::warning(view, QStringLiteral("警告"), QStringLiteral("请登录....."),
                         QMessageBox::Ok);
    return false;
}

bool DragDistanceReached(const QMouseEvent *event, const QPoint &dragStartPos)
{
    return (event->buttons() & Qt::LeftButton) &&
           (event->position().toPoint() - dragStartPos).manhattanLength() >=
               QApplication::startDragDistance();
}

void AnswerDrag(QDropEvent *event, bool take)
{
    if (take) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

std::optional<QString> DroppedText(QDropEvent *event)
{
    if (event->mimeData() == nullptr || !event->mimeData()->hasText()) {
        event->ignore();
        return std::nullopt;
    }
    return event->mimeData()->text();
}
