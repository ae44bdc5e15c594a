/*
 * Maps the type code to an icon and a button set, starting from information with Ok and Cancel,
 * and builds an unparented dialog with a fixed-size hint.
 */
#include "createmessagebox.h"

#include <QMessageBox>

QMessageBox *CreateMessageBox(int type, const QString &title, const QString &text,
                              const QString &detail)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Cancel;
    switch (type) {
    case 0:
        icon = QMessageBox::Critical;
        break;
    case 1:
        icon = QMessageBox::Warning;
        break;
    case 2:
        buttons = QMessageBox::Ok;
        break;
    case 3:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    default:
        break;
    }
    // With no parent given, the box is owned by the caller.
    auto *box = new QMessageBox(icon, title, text, buttons, nullptr,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // An empty detail adds no details section.
    if (!detail.isEmpty())
        box->setDetailedText(detail);
    return box;
}
