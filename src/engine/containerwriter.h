#pragma once

#include "encheader.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class WriteBehind;

// Writes the bytes of a container onto a device: the header in its stored
// form, then per file its entry and its enciphered contents. The caller
// enciphers the contents and decides the order; the writer owns the layout
// and the limits of the text fields.
class ContainerWriter
{
public:
    enum class Error {
        NoError,
        EmptyBaseDir,       // no base directory to store
        PathDoesNotFit,     // a path or the base directory; errorSubject() names it
        UserNameDoesNotFit, // over its field or not expressible in GBK
        PasswordDoesNotFit,
        WriteFailed, // the device refused bytes
    };

    // A file device is written through its handle, on a thread of its own
    // until Flush() or Discard(): nothing else may write to it meanwhile.
    explicit ContainerWriter(QIODevice *device);
    ~ContainerWriter();
    ContainerWriter(const ContainerWriter &) = delete;
    ContainerWriter &operator=(const ContainerWriter &) = delete;

    // Checks every text of the header before anything is written, so a text
    // that does not fit is refused and never cut. The caller checks each
    // source path with SourceFits.
    bool CheckFields(const QString &baseDir, const QString &encPath, const QString &userName,
                     const QString &passwd);
    // Whether a source path fits the field of its entry.
    static bool SourceFits(const QString &srcPath);

    // The header in stored form. baseDir gets its "/" in the header only.
    bool WriteHeader(const QString &baseDir, const QString &encPath, const QString &userName,
                     const QString &passwd, qint32 fileCount);
    // A file's entry; blocks, when given, receives the block layout that
    // its contents must follow.
    bool WriteEntry(const QString &srcPath, const QString &baseDir, quint32 size,
                    EncFileEntry::Blocks *blocks = nullptr);
    // Enciphered contents of the current file.
    bool WriteData(const char *data, qint64 len);
    // The same, written from where they lie: the caller keeps them there
    // until a WhenWritten handed after them has been called.
    bool WriteDataInPlace(const char *data, qint64 len);
    // done is called, on any thread, once everything handed before it has
    // been written, or given up (Discard(), a failed write); at once when
    // the device is no file.
    void WhenWritten(std::function<void()> done);
    // Has what was handed so far written out now rather than once there is
    // enough of it: before its caller waits.
    void HandOn();
    // Hands every byte written so far to the device and waits until it is
    // there; a file is also synced behind its writes, and a sync that fails
    // fails this.
    bool Flush();
    // Gives up what has not been written yet; waits only for a write in
    // hand. Every WhenWritten has been called once this returns.
    void Discard();

    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // The errno of the write or sync that failed, for the user's text; 0 for a device
    // without a handle, and for a failure that was no write (a text that
    // does not fit).
    int systemError() const { return m_systemError; }
    // The text that did not fit, for the kinds that have one.
    QString errorSubject() const { return m_errorSubject; }

private:
    bool SetError(Error error, const QString &text, const QString &subject = QString());
    bool FailedBehind(int error);
    bool Put(const char *data, qint64 len);
    bool WriteOut(const char *data, qint64 len);

    QIODevice *m_device;
    // A file's bytes go out on a thread of their own; another device's are
    // gathered in m_buffer.
    std::unique_ptr<WriteBehind> m_behind;
    QByteArray m_buffer;
    // An entry with only the base directory set, and that directory.
    std::unique_ptr<EncFileEntry> m_baseEntry;
    QString m_baseEntryDir;
    Error m_error = Error::NoError;
    QString m_errorString;
    int m_systemError = 0;
    QString m_errorSubject;
};
