#pragma once

#include "encheader.h"
#include "writeback.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFileDevice;
class QIODevice;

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

    // A file device is written through its handle: nothing else may write
    // to it meanwhile.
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
    // Hands every byte written so far to the device.
    bool Flush();

    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // The errno of the failed write, for the user's text; 0 for a device
    // without a handle, and for a failure that was no write (a text that
    // does not fit).
    int systemError() const { return m_systemError; }
    // The text that did not fit, for the kinds that have one.
    QString errorSubject() const { return m_errorSubject; }

private:
    bool SetError(Error error, const QString &text, const QString &subject = QString());
    bool Put(const char *data, qint64 len);
    bool WriteOut(const char *data, qint64 len);
    void HandedOver(qint64 len);

    QIODevice *m_device;
    QFileDevice *m_file = nullptr; // the device, when it is a file
    QByteArray m_buffer;
    WriteBackRange m_writeBack;
    // An entry with only the base directory set, and that directory.
    std::unique_ptr<EncFileEntry> m_baseEntry;
    QString m_baseEntryDir;
    Error m_error = Error::NoError;
    QString m_errorString;
    int m_systemError = 0;
    QString m_errorSubject;
};
