/*
 * Lays out the fixed-size header and per-file entry records of an enciphered archive as raw bytes,
 * with little-endian integers and GBK text fields that are either plain or held as CryptRecords
 * under the deployment's field key. CreateEncHeader builds a header whose path fields are plain.
 * ToStored makes a copy with those fields enciphered, and DecipherInPlace reverses that on a
 * header read back. Entries encipher their two path fields when set, decipher them when read, and
 * derive block size, count and remainder from the file size. ChooseBlcName picks an unused output
 * name, and ListFilesRecursive collects the input files.
 */
#include "encheader.h"

#include "descipher.h"
#include "gbktext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using Field = EncHeader::Field;

// Where each text field of the header lies and the longest text it takes
// (GBK bytes without the terminating zero), in the order of EncHeader::Field.
struct TextField
{
    Field field;
    int offset;
    int width;
    int limit;
};

// Width is the number of bytes reserved in the header. For record fields the limit stays within
// width - 4, so EncryptToRecord, which needs len <= fieldSize - 4, accepts any text that passes:
// Passwd allows 199 bytes against 252 possible. CreateTime is plain and may fill all 50 bytes, in
// which case it has no terminator.
constexpr TextField kTextFields[] = {
    {Field::UserName, 20, 40, 39},    // plain
    {Field::Passwd, 60, 256, 199},    // a record in stored form
    {Field::BaseDir, 340, 200, 196},  // a record in stored form, with its "/"
    {Field::EncPath, 540, 200, 196},  // a record in stored form
    {Field::CreateTime, 740, 50, 50}, // plain, no terminator needed
};

constexpr const TextField &Spec(Field field)
{
    // Indexing by the enum value is sound only because TextFieldsInOrder checks that entry i holds
    // field i.
    return kTextFields[int(field)];
}

constexpr bool TextFieldsInOrder()
{
    int end = 0;
    for (int i = 0; i < int(std::size(kTextFields)); ++i) {
        const TextField &spec = kTextFields[i];
        // Also rejects a field that starts before the previous one ends, and a limit beyond its
        // width.
        if (int(spec.field) != i || spec.offset < end || spec.limit > spec.width)
            return false;
        end = spec.offset + spec.width;
    }
    return end <= EncHeader::Size;
}
static_assert(TextFieldsInOrder(), "text fields out of order, overlapping or past the header");

// Every record buffer has room for the widest text field.
constexpr int WidestField()
{
    int widest = 0;
    for (const TextField &spec : kTextFields)
        widest = std::max(widest, spec.width);
    return widest;
}
// This is 256, from Passwd, and it sizes the stack buffers of EncipherField and DecipherField.
constexpr int kWidestField = WidestField();

// Offsets of the header's tags and 32-bit integers, and their fixed values.
constexpr int kSignature1Offset = 0;
constexpr int kSignature1Width = 9;
// None of these ranges overlap a text field. FixedB ends at 20, where UserName starts. FixedC and
// the tag and integers after it sit between Passwd, which ends at 316, and BaseDir, which starts
// at 340. The last two follow CreateTime, which ends at 790.
constexpr int kFixedAOffset = 12;
constexpr int kFixedBOffset = 16;
constexpr int kFixedCOffset = 316;
constexpr int kSignature2Offset = 320;
constexpr int kSignature2Width = 8;
constexpr int kParamAOffset = 328;
constexpr int kParamBOffset = 332;
constexpr int kFileCountOffset = 336;
constexpr int kParamBDiv8Offset = 792;
constexpr int kEndTagOffset = 796;

// Both tags end in a zero byte, which SignatureMatches must find within the field width.
constexpr char kSignature1[kSignature1Width] = {0x20, 0x03, 0x03, 0x16, 0x11,
                                                0x09, 0x76, 0x19, 0x00};
constexpr char kSignature2[kSignature2Width] = {0x31, 0x21, 0x11, 0x01, 0x45, 0x35, 0x09, 0x00};
constexpr char kEndTag[4] = {0x16, 0x17, 0x18, 0x00};
constexpr qint32 kFixedA = 0x30040602;
constexpr qint32 kFixedB = 222;
constexpr qint32 kFixedC = 8;

// Offsets of the 420-byte entry.
constexpr int kSrcPathOffset = 0;
constexpr int kEntryBaseDirOffset = 200;
constexpr int kEntryPathWidth = 200;
// The entry holds two 200-byte path records, then four 32-bit integers ending at byte 420.
constexpr int kFileSizeOffset = 400;
constexpr int kBlockSizeOffset = 408;
constexpr int kBlockCountOffset = 412;
constexpr int kRemainderOffset = 416;

constexpr int kSmallBlock = 1024;
constexpr int kLargeBlock = 32768;
// Files of up to 1000 whole 1024-byte blocks use small blocks; larger ones use 32768-byte blocks
// (see BlocksFor).
constexpr quint64 kSmallBlockLimit = 1000; // in whole small blocks

// Every integer of both records is 32 bits, little-endian, at any offset.
quint32 GetLe32(const char *bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes + offset);
}

void PutLe32(char *bytes, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes + offset);
}

// Text up to the first zero byte, or the whole field when it has none.
QByteArray TextInField(const char *field, int width)
{
    const void *zero = std::memchr(field, 0, size_t(width));
    // With no zero byte the whole width is taken, which is how a full 50-byte CreateTime is read.
    const int len = zero ? int(static_cast<const char *>(zero) - field) : width;
    return QByteArray(field, len);
}

// Writes a zero-terminated text into a field, clearing the rest of it.
void PutText(char *field, int width, const QByteArray &text)
{
    std::memset(field, 0, size_t(width));
    // Callers keep text within the field's limit, which is never above its width, so the copy
    // stays inside the field; a zero follows any shorter text.
    std::memcpy(field, text.constData(), size_t(text.size()));
}

// Replaces the zero-terminated text of a field by its record (fieldKey).
bool EncipherField(char *field, int width, int limit)
{
    const QByteArray text = TextInField(field, width);
    // A text that fills the whole width has no terminator, so its real end is unknown. On either
    // refusal the field is left as it was.
    if (text.size() > limit || text.size() == width)
        return false;
    // The record is built aside and copied back whole, so a refused encipherment never leaves a
    // half-written field.
    char record[kWidestField] = {};
    if (!EncryptToRecord(text.constData(), record, int(text.size()), nullptr, width))
        return false;
    std::memcpy(field, record, size_t(width));
    return true;
}

// Deciphers the record of a field (fieldKey) into zero-terminated text.
bool DecipherField(const char *field, int width, QByteArray *text)
{
    char out[kWidestField + 1] = {};
    // DecryptRecord adds no terminator; the zeroed buffer with its spare byte supplies one. Plain
    // bytes that hold a zero yield only the text before it.
    if (!DecryptRecord(field, out, nullptr, width, width + 1))
        return false;
    *text = QByteArray(out); // up to the first zero byte
    return true;
}

// The bytes of a signature field up to its first zero byte, read as GBK,
// must equal the tag without regard to letter case. A field with no zero
// byte within its width never matches.
bool SignatureMatches(const char *field, const char *tag, int width)
{
    // This check keeps the QByteArray(field) below from reading past the field.
    if (!std::memchr(field, 0, size_t(width)))
        return false;
    const QString found = GbkText::Decode(QByteArray(field));
    const QString wanted = GbkText::Decode(QByteArray(tag));
    return found.compare(wanted, Qt::CaseInsensitive) == 0;
}

// The GBK form of a text, or nothing when a character has none or the text
// holds a zero character (which would end the text early for a reader).
bool ToGbk(const QString &text, QByteArray *gbk)
{
    bool ok = false;
    *gbk = GbkText::Encode(text, &ok);
    return ok && !gbk->contains('\0');
}

QByteArray CreateTimeBytes(const QDateTime &now, const QLocale &locale)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss ddd");
    QByteArray gbk;
    // The text must also fit CreateTime's 50-byte limit; a longer localised text takes the
    // fallback.
    if (ToGbk(locale.toString(now, format), &gbk) && gbk.size() <= Spec(Field::CreateTime).limit)
        return gbk;
    // A locale whose weekday names GBK cannot hold still gets a readable time.
    ToGbk(QLocale::c().toString(now, format), &gbk);
    return gbk;
}

void ListInto(const QString &path, QStringList &files, QSet<QString> &openDirs)
{
    const QFileInfo info(path);
    // Anything that is not a folder, a missing path included, is taken as a file.
    if (!info.isDir()) {
        files.append(path);
        return;
    }
    // A link back to a folder that is being listed would never end.
    const QString canonical = info.canonicalFilePath();
    if (openDirs.contains(canonical))
        return;
    openDirs.insert(canonical);
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(".") || entry.fileName() == QLatin1String(".."))
            continue;
        ListInto(entry.filePath(), files, openDirs);
    }
    // Removal on the way out guards only the current chain of folders. A loop stops, but a folder
    // reached through two separate links is listed twice.
    openDirs.remove(canonical);
}

} // namespace

// ---------------------------------------------------------------- EncHeader

EncHeader::EncHeader()
{
    m_bytes.fill(0);
}

QByteArray EncHeader::toByteArray() const
{
    return QByteArray(m_bytes.data(), Size);
}

EncHeader EncHeader::fromBytes(const char *bytes, qint64 len)
{
    EncHeader header;
    // Shorter input leaves the rest of the header zero, and longer input is cut at Size.
    if (bytes && len > 0)
        std::memcpy(header.m_bytes.data(), bytes, size_t(std::min<qint64>(len, Size)));
    return header;
}

bool EncHeader::SignaturesMatch() const
{
    return SignatureMatches(m_bytes.data() + kSignature1Offset, kSignature1, kSignature1Width) &&
           SignatureMatches(m_bytes.data() + kSignature2Offset, kSignature2, kSignature2Width);
}

qint32 EncHeader::fileCount() const
{
    return qint32(GetLe32(m_bytes.data(), kFileCountOffset));
}

void EncHeader::setFileCount(qint32 count)
{
    PutLe32(m_bytes.data(), kFileCountOffset, quint32(count));
}

QByteArray EncHeader::fieldText(Field field) const
{
    return TextInField(m_bytes.data() + FieldOffset(field), FieldWidth(field));
}

bool EncHeader::setFieldText(Field field, const QByteArray &gbk)
{
    // The zero check keeps the text from ending early for a reader. The limit check keeps each
    // record field short enough for ToStored to encipher.
    if (gbk.size() > FieldLimit(field) || gbk.contains('\0'))
        return false;
    PutText(m_bytes.data() + FieldOffset(field), FieldWidth(field), gbk);
    return true;
}

bool EncHeader::ToStored(EncHeader *stored) const
{
    if (!stored)
        return false;
    // Working on a copy leaves *stored unchanged if any field fails, and this header stays plain
    // either way.
    EncHeader copy = *this;
    const Field order[] = {Field::EncPath, Field::BaseDir, Field::Passwd};
    for (Field field : order) {
        if (!EncipherField(copy.m_bytes.data() + FieldOffset(field), FieldWidth(field),
                           FieldLimit(field)))
            return false;
    }
    *stored = copy;
    return true;
}

bool EncHeader::DecipherInPlace()
{
    // Each deciphered text is at most width - 4 bytes, so it fits back into its field with a
    // terminator.
    const Field order[] = {Field::BaseDir, Field::EncPath, Field::Passwd};
    QByteArray texts[3];
    for (int i = 0; i < 3; ++i) {
        if (!DecipherField(m_bytes.data() + FieldOffset(order[i]), FieldWidth(order[i]), &texts[i]))
            return false;
    }
    // Only a header whose three records are all sound is changed.
    for (int i = 0; i < 3; ++i)
        PutText(m_bytes.data() + FieldOffset(order[i]), FieldWidth(order[i]), texts[i]);
    return true;
}

QString EncHeader::CreateTimeText() const
{
    // In the format CreateTimeBytes writes, the 19-character date and time come first, so the cut
    // at 20 bytes drops the weekday.
    const QByteArray time = fieldText(Field::CreateTime).left(20);
    return GbkText::Decode(time);
}

int EncHeader::FieldOffset(Field field)
{
    return Spec(field).offset;
}

int EncHeader::FieldWidth(Field field)
{
    return Spec(field).width;
}

int EncHeader::FieldLimit(Field field)
{
    return Spec(field).limit;
}

// ------------------------------------------------------------- EncFileEntry

EncFileEntry::Blocks EncFileEntry::BlocksFor(quint64 size)
{
    Blocks blocks;
    // For a size of 1,024,000, 1000 whole small blocks stay within the limit: 1000 blocks of 1024
    // bytes, remainder 0. For 1,025,024 there are 1001 small blocks, so large blocks are used: 31
    // full ones with a remainder of 9216, for a count of 32.
    blocks.blockSize = size / kSmallBlock <= kSmallBlockLimit ? kSmallBlock : kLargeBlock;
    blocks.remainder = qint32(size % quint64(blocks.blockSize));
    // The count rounds up, so a partial last block adds one.
    blocks.blockCount = qint32(size / quint64(blocks.blockSize)) + (blocks.remainder != 0 ? 1 : 0);
    return blocks;
}

EncFileEntry::EncFileEntry()
{
    m_bytes.fill(0);
}

QByteArray EncFileEntry::toByteArray() const
{
    return QByteArray(m_bytes.data(), Size);
}

static bool SetPathRecord(char *field, const QByteArray &gbk)
{
    if (gbk.size() > EncFileEntry::PathLimit || gbk.contains('\0'))
        return false;
    // The record is written straight into the entry; a refused EncryptToRecord leaves the field
    // untouched.
    return EncryptToRecord(gbk.constData(), field, int(gbk.size()), nullptr, kEntryPathWidth);
}

bool EncFileEntry::setSrcPath(const QByteArray &gbk)
{
    return SetPathRecord(m_bytes.data() + kSrcPathOffset, gbk);
}

bool EncFileEntry::setBaseDir(const QByteArray &gbk)
{
    return SetPathRecord(m_bytes.data() + kEntryBaseDirOffset, gbk);
}

bool EncFileEntry::srcPath(QByteArray *gbk) const
{
    // A null out-pointer is refused before anything is read.
    return gbk && DecipherField(m_bytes.data() + kSrcPathOffset, kEntryPathWidth, gbk);
}

bool EncFileEntry::baseDir(QByteArray *gbk) const
{
    return gbk && DecipherField(m_bytes.data() + kEntryBaseDirOffset, kEntryPathWidth, gbk);
}

quint32 EncFileEntry::fileSize() const
{
    return GetLe32(m_bytes.data(), kFileSizeOffset);
}

qint32 EncFileEntry::blockSize() const
{
    return qint32(GetLe32(m_bytes.data(), kBlockSizeOffset));
}

qint32 EncFileEntry::blockCount() const
{
    return qint32(GetLe32(m_bytes.data(), kBlockCountOffset));
}

qint32 EncFileEntry::remainder() const
{
    return qint32(GetLe32(m_bytes.data(), kRemainderOffset));
}

void EncFileEntry::setFileSize(quint32 size)
{
    // All four integers are written together from one size, so BlocksConsistent holds for any
    // entry set this way.
    const Blocks blocks = BlocksFor(size);
    PutLe32(m_bytes.data(), kFileSizeOffset, size);
    PutLe32(m_bytes.data(), kBlockSizeOffset, quint32(blocks.blockSize));
    PutLe32(m_bytes.data(), kBlockCountOffset, quint32(blocks.blockCount));
    PutLe32(m_bytes.data(), kRemainderOffset, quint32(blocks.remainder));
}

bool EncFileEntry::BlocksConsistent() const
{
    // Recomputes the layout from the stored size and compares it, which catches an entry read back
    // whose block fields disagree with its size.
    const Blocks blocks = BlocksFor(fileSize());
    return blockSize() == blocks.blockSize && blockCount() == blocks.blockCount &&
           remainder() == blocks.remainder;
}

// ---------------------------------------------------------- free functions

std::unique_ptr<EncHeader> CreateEncHeader(const QString &baseDir, const QString &encPath,
                                           int paramA, int paramB)
{
    // Uses the current local time and the system locale for the creation time.
    return CreateEncHeader(baseDir, encPath, paramA, paramB, QDateTime::currentDateTime(),
                           QLocale::system());
}

std::unique_ptr<EncHeader> CreateEncHeader(const QString &baseDir, const QString &encPath,
                                           int paramA, int paramB, const QDateTime &now,
                                           const QLocale &locale)
{
    if (baseDir.isEmpty() || encPath.isEmpty())
        return nullptr;
    QByteArray baseGbk;
    QByteArray pathGbk;
    if (!ToGbk(baseDir, &baseGbk) || !ToGbk(encPath, &pathGbk))
        return nullptr;
    // For example, "out" is stored as "out/", so ChooseBlcName can join BaseDir and EncPath into
    // one path.
    if (!baseGbk.endsWith('/'))
        baseGbk.append('/');

    auto header = std::make_unique<EncHeader>();
    // The added '/' counts toward BaseDir's 196-byte limit. A path that is too long yields null
    // rather than a cut header.
    if (!header->setFieldText(EncHeader::Field::BaseDir, baseGbk) ||
        !header->setFieldText(EncHeader::Field::EncPath, pathGbk))
        return nullptr;

    char *bytes = header->data();
    // The tags and integers lie outside every text field, so the order of these writes does not
    // matter.
    std::memcpy(bytes + kSignature1Offset, kSignature1, kSignature1Width);
    PutLe32(bytes, kFixedAOffset, quint32(kFixedA));
    std::memcpy(bytes + kSignature2Offset, kSignature2, kSignature2Width);
    PutLe32(bytes, kParamAOffset, quint32(paramA));
    PutLe32(bytes, kParamBOffset, quint32(paramB));
    header->setFileCount(0);
    // Integer division truncates toward zero: a paramB of 100 stores 12, and -100 stores -12.
    PutLe32(bytes, kParamBDiv8Offset, quint32(paramB / 8));
    std::memcpy(bytes + kEndTagOffset, kEndTag, sizeof kEndTag);
    PutLe32(bytes, kFixedCOffset, quint32(kFixedC));
    PutLe32(bytes, kFixedBOffset, quint32(kFixedB));
    header->setFieldText(EncHeader::Field::CreateTime, CreateTimeBytes(now, locale));
    return header;
}

std::unique_ptr<EncFileEntry> NewEncFileEntry()
{
    return std::make_unique<EncFileEntry>();
}

QString ReadEncPassword(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A file shorter than Size is zero-padded by fromBytes.
    const QByteArray bytes = file.read(EncHeader::Size);
    file.close();
    const EncHeader header = EncHeader::fromBytes(bytes.constData(), bytes.size());
    // Every failure returns an empty string.
    if (!header.SignaturesMatch())
        return QString();
    QByteArray passwd;
    // Only Passwd is deciphered here, because a header read from disk is in stored form.
    if (!DecipherField(header.data() + Spec(Field::Passwd).offset, Spec(Field::Passwd).width,
                       &passwd))
        return QString();
    return GbkText::Decode(passwd);
}

int ChooseBlcName(const QStringList &sources, EncHeader *header)
{
    Q_UNUSED(sources); // the choice depends on the header alone
    if (!header)
        return -1;
    // Both fields are read as plain text, so this expects a header that has not been through
    // ToStored. BaseDir's trailing '/' makes the join a full path.
    const QString name = GbkText::Decode(header->fieldText(EncHeader::Field::BaseDir)) +
                         GbkText::Decode(header->fieldText(EncHeader::Field::EncPath));
    // When the name is free, 0 is returned and the header is left unchanged.
    if (!QFileInfo::exists(name))
        return 0;
    for (int j = 1; j <= 998; ++j) {
        QString candidate = name;
        // Each ".BLC" in the path, matched with exact case, is replaced by the number and ".BLC":
        // for j = 1, "x.BLC" becomes "x001.BLC". A name without ".BLC" stays the same and already
        // exists, so the loop runs out to -2.
        candidate.replace(QLatin1String(".BLC"), QString::asprintf("%.3d.BLC", j),
                          Qt::CaseSensitive);
        if (QFileInfo::exists(candidate))
            continue;
        // Only the part after the last '/' is stored as EncPath; BaseDir is left as it is.
        const QString fileName = candidate.mid(candidate.lastIndexOf(QLatin1Char('/')) + 1);
        QByteArray gbk;
        // A name that no longer fits its field is no name to give.
        if (!ToGbk(fileName, &gbk) || !header->setFieldText(EncHeader::Field::EncPath, gbk))
            return -2;
        return 0;
    }
    return -2;
}

int ListFilesRecursive(const QString &path, QStringList &files)
{
    QSet<QString> openDirs;
    ListInto(path, files, openDirs);
    // files is appended to rather than cleared, so the count includes entries it held before the
    // call.
    return int(files.size());
}
