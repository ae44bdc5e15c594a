#include <QString>

// The main working widget sets this up in the program; the dialog tests
// point it at their own temporary database.
QString userDbPath;
