#pragma once

#include <QFileSystemModel>

// The model of the local directory tree: folders with their name column only.
class DirectoryModel : public QFileSystemModel
{
    Q_OBJECT

public:
    explicit DirectoryModel(QObject *parent = nullptr);
    ~DirectoryModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
};
