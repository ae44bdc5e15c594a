#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTreeView>

class DirectoryModel;

// The local directory tree. After a log-in it is rebuilt without the user's
// backup directories.
class DirectoryView : public QTreeView
{
    Q_OBJECT

public:
    explicit DirectoryView(QWidget *parent = nullptr);
    ~DirectoryView() override;

    // Builds a new model rooted at the last folder chosen; with `bHide`, the
    // folders of `strDirs` (each followed by "$%^&") are hidden.
    void RefreshTree(QString &strDirs, bool bHide);
    DirectoryModel *GetModel() const { return m_model; }
    QList<QStringList> &GetFilterLists() { return m_filterLists; }
    void SetBranchStyle();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Keeps the stored folder in sight while its levels are still being
    // listed and sorted (each listing puts rows above it), until the user
    // moves the tree.
    void FollowStoredFolder();

    DirectoryModel *m_model = nullptr;
    QList<QStringList> m_filterLists;
    QPersistentModelIndex m_follow;
};
