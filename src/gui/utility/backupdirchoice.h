#pragma once

#include <QString>

class QWidget;

// Asks the user for a backup directory. The root of a drive would put the
// containers among everything else on it, so it is refused with a hint.
// Returns an empty string when the user cancels or picked a root.
QString ChooseBackupDir(QWidget *parent);
