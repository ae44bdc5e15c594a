/*
 * Implements the shared test-data helpers on Qt's file, directory and endian calls. FilesBelow
 * builds on Tree and checks each relative path against dir.
 */
#include "testdata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace TestData {

QByteArray Pattern(qint64 size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    // The +1 makes seed 0 start at 1 rather than at 0, since the shifts would keep a zero state at
    // zero.
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // One state step per byte, keeping only its low byte, so the same size and seed always
        // give the same bytes.
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

quint32 Le32(const QByteArray &bytes, int offset)
{
    // No bounds check: offset + 4 must not exceed bytes.size(), and the same holds in PutLe32.
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

void PutLe32(QByteArray *bytes, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes->data() + offset);
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is not checked; if the folder is missing, open fails and the function
    // returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList Tree(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext())
        found.append(base.relativeFilePath(it.next()));
    // Sorting makes listings comparable whatever order the iterator walks the tree in.
    found.sort();
    return found;
}

QStringList FilesBelow(const QString &dir)
{
    QStringList files;
    for (const QString &p : Tree(dir)) {
        if (!QFileInfo(dir + QLatin1Char('/') + p).isDir())
            files.append(p);
    }
    return files;
}

} // namespace TestData
