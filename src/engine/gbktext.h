#pragma once

#include <QByteArray>
#include <QString>

// The container records hold their texts in GBK; nothing else of the program
// uses it.
namespace GbkText {
bool Available(); // the "GBK" converter exists
// ok (when given) is false when a character has no GBK form.
QByteArray Encode(const QString &text, bool *ok = nullptr);
QString Decode(const QByteArray &bytes);
} // namespace GbkText
