#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// What the process writes to its standard error stream while this lives
// goes to a file instead, so a test can read the job's reports. On the way
// out the captured text is passed on to the real stream.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    QByteArray text() const;

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
