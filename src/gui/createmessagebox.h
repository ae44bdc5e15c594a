#pragma once

#include <QString>

class QMessageBox;

// Builds, without showing it, a message box of one of five kinds:
// 0 critical Ok/Cancel, 1 warning Ok/Cancel, 2 information Ok, 3 question
// Yes/No, any other value information Ok/Cancel. The caller runs and deletes it.
QMessageBox *CreateMessageBox(int type, const QString &title, const QString &text,
                              const QString &detail);
