/*
 * Keeps only the file-system model's first column, the name, by reporting one column for every
 * parent.
 */
#include "directorymodel.h"

DirectoryModel::DirectoryModel(QObject *parent) : QFileSystemModel(parent) {}

DirectoryModel::~DirectoryModel() = default;

int DirectoryModel::columnCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent);
    return 1;
}
