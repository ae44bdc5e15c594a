#pragma once

#include <QString>

// What differs between Windows and Linux, behind one small interface.
namespace Platform {

// The default backup directory before log-in: "c:/EncriptDir" on Windows,
// ~/EncriptDir elsewhere.
QString DefaultBackupDir();
// Where the directory dialogs start: "C:/" on Windows, the home folder elsewhere.
QString DialogStartDir();

} // namespace Platform
