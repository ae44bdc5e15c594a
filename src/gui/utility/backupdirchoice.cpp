/*
 * Opens the folder picker at the platform's start directory and passes the chosen folder on,
 * unless it is the root of a file system; then the user is told why.
 */
#include "backupdirchoice.h"

#include "platforminfo.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

QString ChooseBackupDir(QWidget *parent)
{
    const QString dir =
        QFileDialog::getExistingDirectory(parent, QStringLiteral("选择或新建备份目录"),
                                          Platform::DialogStartDir(), QFileDialog::ShowDirsOnly);
    // Cancel and a refused root both give an empty string.
    if (dir.isEmpty())
        return QString();
    if (QDir(dir).isRoot()) {
        QMessageBox::information(parent, QStringLiteral("提示"),
                                 QStringLiteral("根目录不能用作备份目录，建议新建目录"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return QString();
    }
    return dir;
}
