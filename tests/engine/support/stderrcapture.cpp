/*
 * Sends the process's standard error into a temporary file while the object lives, then restores
 * the real stream and copies the captured text to it.
 */
#include "stderrcapture.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    if (!m_file.open())
        return;
    // Flushes first so text buffered before the switch still reaches the real stream.
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    // m_saved stays -1 when the file failed to open, so nothing was redirected.
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    const QByteArray captured = text();
    std::fwrite(captured.constData(), 1, size_t(captured.size()), stderr);
}

QByteArray StderrCapture::text() const
{
    // Flushes so text still buffered in stdio is in the file before it is read back.
    std::fflush(stderr);
    QFile file(m_file.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
