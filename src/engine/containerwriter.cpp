/*
 * Writes a container: the header, then each entry's record followed by its contents. All bytes go
 * through Put, either to a WriteBehind on the file's own handle when the device is a file that has
 * one, or into a 256 KiB buffer written through the device. The first error sticks: once m_error
 * is set, Put, Flush, HandOn and WriteDataInPlace write nothing more. Flush ends the writing,
 * draining the buffer or finishing the write-behind. The header's fields are checked for GBK
 * encoding, length and zero bytes before any byte is written.
 */
#include "containerwriter.h"

#include "deviceio.h"
#include "gbktext.h"
#include "writebehind.h"

#include <QFileDevice>
#include <QIODevice>

#include <cerrno>

namespace {

// Bytes are gathered into writes of this size: the contents of small files
// come in blocks of 1 KiB.
constexpr qint64 kBufferSize = 256 << 10;

// Example: with a limit of 10, a text whose GBK form has 11 bytes fails, as does one that GBK
// cannot encode or one that holds a zero byte.
bool Fits(const QString &text, int limit)
{
    bool ok = false;
    const QByteArray gbk = GbkText::Encode(text, &ok);
    return ok && gbk.size() <= limit && !gbk.contains('\0');
}

QString HeaderBase(const QString &baseDir)
{
    // "a" becomes "a/", while "a/" stays as it is; the length check applies to this form.
    return baseDir.endsWith(QLatin1Char('/')) ? baseDir : baseDir + QLatin1Char('/');
}

} // namespace

ContainerWriter::ContainerWriter(QIODevice *device) : m_device(device)
{
    // A file is written through its handle, on a thread of its own, so that
    // a failure keeps the system's errno (a full disk, a size limit): the
    // device's errorString() is all a QIODevice keeps.
    auto *file = qobject_cast<QFileDevice *>(device);
    // handle() is negative for a file that is not open, and such a device falls back to the
    // buffer.
    if (file && file->handle() >= 0)
        m_behind = std::make_unique<WriteBehind>(file->handle());
    else
        m_buffer.reserve(kBufferSize);
}

ContainerWriter::~ContainerWriter() = default;

// subject carries the offending text only for path errors; the user name and password are never
// put there.
bool ContainerWriter::SetError(Error error, const QString &text, const QString &subject)
{
    m_error = error;
    m_errorString = text;
    m_errorSubject = subject;
    return false;
}

// Keeps the system's error number alongside its text.
bool ContainerWriter::FailedBehind(int error)
{
    m_systemError = error;
    return SetError(Error::WriteFailed, DeviceIo::ErrnoText(error));
}

bool ContainerWriter::WriteOut(const char *data, qint64 len)
{
    if (!DeviceIo::WriteAll(m_device, data, len))
        return SetError(Error::WriteFailed, m_device->errorString());
    return true;
}

bool ContainerWriter::SourceFits(const QString &srcPath)
{
    return Fits(srcPath, EncFileEntry::PathLimit);
}

// The fields are checked in this order, and only the first one that fails is reported.
bool ContainerWriter::CheckFields(const QString &baseDir, const QString &encPath,
                                  const QString &userName, const QString &passwd)
{
    if (baseDir.isEmpty())
        return SetError(Error::EmptyBaseDir, QStringLiteral("empty base directory"));
    if (!Fits(HeaderBase(baseDir), EncHeader::FieldLimit(EncHeader::Field::BaseDir)))
        return SetError(Error::PathDoesNotFit, QStringLiteral("base directory does not fit"),
                        baseDir);
    if (!Fits(encPath, EncHeader::FieldLimit(EncHeader::Field::EncPath)))
        return SetError(Error::PathDoesNotFit, QStringLiteral("container path does not fit"),
                        encPath);
    if (!Fits(userName, EncHeader::FieldLimit(EncHeader::Field::UserName)))
        return SetError(Error::UserNameDoesNotFit, QStringLiteral("user name does not fit"));
    if (!Fits(passwd, EncHeader::FieldLimit(EncHeader::Field::Passwd)))
        return SetError(Error::PasswordDoesNotFit, QStringLiteral("password does not fit"));
    return true;
}

bool ContainerWriter::WriteHeader(const QString &baseDir, const QString &encPath,
                                  const QString &userName, const QString &passwd, qint32 fileCount)
{
    if (!CheckFields(baseDir, encPath, userName, passwd))
        return false;
    const std::unique_ptr<EncHeader> header = CreateEncHeader(baseDir, encPath, 1, 128);
    // A null header is reported as a path that does not fit.
    if (!header)
        return SetError(Error::PathDoesNotFit, QStringLiteral("header fields do not fit"), encPath);
    header->setFileCount(fileCount);
    header->setFieldText(EncHeader::Field::UserName, GbkText::Encode(userName));
    header->setFieldText(EncHeader::Field::Passwd, GbkText::Encode(passwd));
    EncHeader stored;
    // The header is written in its stored form; the fields set above stay in header, not in what
    // is written.
    if (!header->ToStored(&stored))
        return SetError(Error::PathDoesNotFit, QStringLiteral("header fields do not fit"), encPath);
    return Put(stored.data(), EncHeader::Size);
}

bool ContainerWriter::WriteEntry(const QString &srcPath, const QString &baseDir, quint32 size,
                                 EncFileEntry::Blocks *blocks)
{
    // Every entry of a job stores the same base directory, and its field
    // enciphers to the same bytes each time: done once, then copied.
    if (!m_baseEntry || baseDir != m_baseEntryDir) {
        // Rebuilt only when the base directory changes; a base that does not fit leaves no cached
        // entry, so the next call tries it again.
        m_baseEntry = std::make_unique<EncFileEntry>();
        m_baseEntryDir = baseDir;
        if (!m_baseEntry->setBaseDir(GbkText::Encode(baseDir)))
            m_baseEntry.reset();
    }
    // When the base does not fit, a blank entry is still used to test the source path, so a source
    // path that does not fit is reported first.
    EncFileEntry entry = m_baseEntry ? *m_baseEntry : EncFileEntry();
    if (!entry.setSrcPath(GbkText::Encode(srcPath)))
        return SetError(Error::PathDoesNotFit, QStringLiteral("source path does not fit"), srcPath);
    if (!m_baseEntry)
        return SetError(Error::PathDoesNotFit, QStringLiteral("base directory does not fit"),
                        baseDir);
    entry.setFileSize(size);
    // blocks may be null; when given, it receives the entry's cut into blocks, so the caller can
    // cipher the contents in the same blocks.
    if (blocks) {
        blocks->blockSize = entry.blockSize();
        blocks->blockCount = entry.blockCount();
        blocks->remainder = entry.remainder();
    }
    return Put(entry.data(), EncFileEntry::Size);
}

bool ContainerWriter::WriteData(const char *data, qint64 len)
{
    return Put(data, len);
}

bool ContainerWriter::WriteDataInPlace(const char *data, qint64 len)
{
    // Without write-behind the bytes are copied into the buffer, like any other data.
    if (!m_behind)
        return Put(data, len);
    if (m_error != Error::NoError)
        return false;
    // With write-behind the bytes are passed through Refer instead of Copy; a refusal records the
    // write-behind's error.
    return m_behind->Refer(data, len) || FailedBehind(m_behind->error());
}

void ContainerWriter::WhenWritten(std::function<void()> done)
{
    // Without write-behind, done runs at once, because Put has already written or buffered the
    // bytes.
    if (m_behind)
        m_behind->WhenWritten(std::move(done));
    else
        done();
}

void ContainerWriter::HandOn()
{
    // An earlier error takes precedence: Hand is not even called once m_error is set.
    if (m_behind && m_error == Error::NoError && !m_behind->Hand())
        FailedBehind(m_behind->error());
}

void ContainerWriter::Discard()
{
    if (m_behind)
        m_behind->Discard();
}

bool ContainerWriter::Put(const char *data, qint64 len)
{
    if (m_error != Error::NoError)
        return false;
    if (m_behind)
        return m_behind->Copy(data, len) || FailedBehind(m_behind->error());
    // Example: with 200 KiB buffered, a 100 KiB piece would make 300 KiB, so the buffer is written
    // first and the piece then buffered; a 300 KiB piece is written first and sent straight
    // through.
    if (m_buffer.size() + len > kBufferSize && !Flush())
        return false;
    if (len >= kBufferSize)
        return WriteOut(data, len); // large pieces go straight through
    m_buffer.append(data, len);
    return true;
}

bool ContainerWriter::Flush()
{
    if (m_error != Error::NoError)
        return false;
    if (m_behind) {
        // Finish returns 0 on success and otherwise the system error number.
        const int error = m_behind->Finish();
        return error == 0 || FailedBehind(error);
    }
    // The buffer is emptied even when the write fails; the recorded error then stops every later
    // write.
    const bool written = WriteOut(m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    return written;
}
