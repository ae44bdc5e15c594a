#pragma once

#include <QFileSystemModel>
#include <QPoint>
#include <QStringList>
#include <QTableView>

// The model of the container list; aligned like the local file list's model.
class EnFilesDetailModel : public QFileSystemModel
{
public:
    explicit EnFilesDetailModel(QObject *parent = nullptr);
    ~EnFilesDetailModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The container list of the current backup directory: drop target of the
// encryption road (the payload of the local file list arrives through
// EnSrcList) and drag source of the decryption road. Dragging out of it needs
// a logged-in user.
class EnFileInfoView : public QTableView
{
    Q_OBJECT

public:
    explicit EnFileInfoView(QWidget *parent);
    ~EnFileInfoView() override;

    void SetLoggedIn(bool loggedIn) { m_loggedIn = loggedIn; }
    EnFilesDetailModel *GetModel() const { return m_model; }
    // Starts a drag of the selected container; returns when it has ended.
    virtual void performDrag();

public slots:
    // Shows the first directory of `bfDirList`, containers and folders only.
    void ReConstructEnFileView(QStringList &bfDirList);

signals:
    void EnSrcList(QString &strSrc, QString &szDest);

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
    bool m_loggedIn = false;
    EnFilesDetailModel *m_model = nullptr;
    QString m_rootDir;
    QPoint m_dragStartPos;
};
