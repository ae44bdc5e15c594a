/*
 * Builds the text that a drag carries, runs that drag, and decides which drops a view takes; the
 * paths in that text are all that the drag source and the drop target share.
 */
#include "dragpayload.h"

#include <QDebug>
#include <QDrag>
#include <QFileSystemModel>
#include <QMimeData>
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
        // The separator follows every path, including the last, so two rows give "/a/x;/a/y;".
        text += QLatin1Char(';');
    }
    return text;
}

void ExecPayloadDrag(QWidget *source, const QString &text)
{
    auto *mimeData = new QMimeData;
    mimeData->setText(text);
    auto *drag = new QDrag(source);
    drag->setMimeData(mimeData);
    drag->setHotSpot(QPoint(0, 0));
    drag->setPixmap(QPixmap(QStringLiteral(":Resources/images/person.png")));
    // Only MoveAction is offered, and the action returned is only logged.
    if (drag->exec(Qt::MoveAction) == Qt::CopyAction)
        qDebug() << "DirectoryView::performDrag CopyAction.";
}

bool AcceptsForeignText(const QMimeData *data, const QObject *dragSource, const QObject *view)
{
    // Refusing the view's own drags keeps a list from dropping onto itself.
    return data != nullptr && data->hasText() && dragSource != view;
}
