#pragma once

#include "encheader.h"

#include <QString>

// User name and password are written into every container in GBK, in fields
// of fixed size; a text that does not fit its field whole (too long, or a
// character without a GBK form) is refused before anything is stored.
bool FitsGbkField(const QString &text, EncHeader::Field field);
