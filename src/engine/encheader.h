#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// The 800-byte record at the start of every ".ENC" container. It holds the
// raw bytes; integers are read and written little-endian field by field.
// In plain form the text fields hold zero-terminated GBK text; in stored form
// encPath, baseDir and passwd hold CryptRecords enciphered with fieldKey.
class EncHeader
{
public:
    static constexpr int Size = 800;

    enum class Field { UserName, Passwd, BaseDir, EncPath, CreateTime };

    EncHeader(); // all bytes zero

    char *data() { return m_bytes.data(); }
    const char *data() const { return m_bytes.data(); }
    QByteArray toByteArray() const;
    // Bytes past the end of a short input stay zero.
    static EncHeader fromBytes(const char *bytes, qint64 len);

    bool SignaturesMatch() const;

    qint32 fileCount() const;
    void setFileCount(qint32 count);

    // Plain-form text of a field, up to its first zero byte (or the field end).
    QByteArray fieldText(Field field) const;
    // Writes zero-terminated GBK text into a plain field; false, field
    // untouched, when it exceeds the field's limit (userName 39, passwd 199,
    // baseDir and encPath 196, createTime 50 with no terminator).
    bool setFieldText(Field field, const QByteArray &gbk);

    // The stored form: a copy with encPath, baseDir and passwd, in this order,
    // replaced by their CryptRecords. False when a record cannot be made.
    bool ToStored(EncHeader *stored) const;
    // Reader side: deciphers baseDir, encPath and passwd in place. False when
    // a record is damaged (its length negative or beyond its field).
    bool DecipherInPlace();

    // The first 20 bytes of createTime as text: "yyyy-MM-dd hh:mm:ss ".
    QString CreateTimeText() const;

    static int FieldOffset(Field field);
    static int FieldWidth(Field field);
    static int FieldLimit(Field field);

private:
    std::array<char, Size> m_bytes;
};

// The 420-byte record in front of each file's data.
class EncFileEntry
{
public:
    static constexpr int Size = 420;
    static constexpr int PathLimit = 196;

    struct Blocks
    {
        qint32 blockSize = 1024;
        qint32 blockCount = 0;
        qint32 remainder = 0;
    };
    // 1024-byte blocks for files of fewer than 1,025,024 bytes, else 32768.
    static Blocks BlocksFor(quint64 size);

    EncFileEntry(); // all bytes zero

    char *data() { return m_bytes.data(); }
    const char *data() const { return m_bytes.data(); }
    QByteArray toByteArray() const;

    // Enciphered path fields (fieldKey). Setters refuse texts over 196 bytes;
    // getters return false for a damaged record.
    bool setSrcPath(const QByteArray &gbk);
    bool setBaseDir(const QByteArray &gbk);
    bool srcPath(QByteArray *gbk) const;
    bool baseDir(QByteArray *gbk) const;

    quint32 fileSize() const;
    qint32 blockSize() const;
    qint32 blockCount() const;
    qint32 remainder() const;
    // Sets size, block size, block count and remainder from the file size.
    void setFileSize(quint32 size);
    // The block fields agree with the size as the writer computes them.
    bool BlocksConsistent() const;

private:
    std::array<char, Size> m_bytes;
};

// The plain header of a new container; null when baseDir or encPath is
// empty, or when either does not fit its field in GBK.
std::unique_ptr<EncHeader> CreateEncHeader(const QString &baseDir, const QString &encPath,
                                           int paramA, int paramB);
// As above, with the clock and the locale of the creation time given: the time
// is formatted "yyyy-MM-dd hh:mm:ss ddd" through the locale, whose weekday names
// Qt's own QDateTime::toString would not use.
std::unique_ptr<EncHeader> CreateEncHeader(const QString &baseDir, const QString &encPath,
                                           int paramA, int paramB, const QDateTime &now,
                                           const QLocale &locale);
std::unique_ptr<EncFileEntry> NewEncFileEntry();

// The password stored in a container; empty for every failure.
QString ReadEncPassword(const QString &path);

int ChooseBlcName(const QStringList &sources, EncHeader *header);
int ListFilesRecursive(const QString &path, QStringList &files);
