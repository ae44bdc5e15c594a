#pragma once

#include <QByteArray>
#include <QIODevice>

// A device over a byte array that fails once a given number of bytes has
// been written or read: a full disk, or a read fault in the middle of a file.
class FailingDevice : public QIODevice
{
    Q_OBJECT
public:
    explicit FailingDevice(qint64 failAfter, QObject *parent = nullptr);

    void setData(const QByteArray &data) { m_data = data; }
    QByteArray data() const { return m_data; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    qint64 m_failAfter;
    qint64 m_moved = 0;
    QByteArray m_data;
};
