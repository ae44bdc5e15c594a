#pragma once

#include <QFileSystemModel>
#include <QPoint>
#include <QStringList>
#include <QTableView>

class VorlSourceDlg;

// The model of the local file list: Qt's file-system model with every column
// left-aligned, the size column included.
class FileDetailModel : public QFileSystemModel
{
public:
    explicit FileDetailModel(QObject *parent = nullptr);
    ~FileDetailModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The local file list: drag source of the encryption road (files and folders
// dragged onto the container list) and drop target of the decryption road (a
// container dragged here is handed on through DeSrcList). Dragging out of it
// needs a logged-in user.
class FileInfoView : public QTableView
{
    Q_OBJECT

public:
    // When `parent` is the main working widget, DeSrcList is connected to its
    // Slot_Decription(QString&).
    explicit FileInfoView(QWidget *parent);
    ~FileInfoView() override;

    void SetLoggedIn(bool loggedIn) { m_loggedIn = loggedIn; }
    // Starts a drag of the selected rows; returns when it has ended.
    virtual void performDrag();

    void SetSuffixList(QStringList suffixList);
    bool EndsWithSuffix(QString fileName) const;

signals:
    void DeSrcList(QString &strList);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // The drag starts in mouseMoveEvent only; Qt's own item drag would start a
    // second one after it.
    void startDrag(Qt::DropActions supportedActions) override;

    // The drag payload of the current selection.
    QString DragPayload() const;

private:
    VorlSourceDlg *m_owner = nullptr;
    bool m_loggedIn = false;
    QStringList m_suffixList;
    QPoint m_dragStartPos;
};
