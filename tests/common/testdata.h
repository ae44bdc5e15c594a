#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Data helpers that the engine and the widget tests share: file contents of
// known bytes, little-endian fields, and listings of a folder tree.
namespace TestData {

// Bytes that differ from file to file and from block to block.
QByteArray Pattern(qint64 size, quint32 seed);

// A 32-bit little-endian field at offset.
quint32 Le32(const QByteArray &bytes, int offset);
void PutLe32(QByteArray *bytes, int offset, quint32 value);

bool WriteBytes(const QString &path, const QByteArray &bytes); // creates parent folders
QByteArray ReadBytes(const QString &path);

// Every file and folder below dir, relative, sorted; links are not followed.
QStringList Tree(const QString &dir);
// The same without the folders.
QStringList FilesBelow(const QString &dir);

} // namespace TestData
