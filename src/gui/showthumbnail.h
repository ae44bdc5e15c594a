#pragma once

#include <QString>
#include <QThread>

class VorlSourceDlg;

// Loads a picture on a worker thread and has the owner's preview label show
// it. The label itself is only touched in the GUI thread.
class Showthumbnail : public QThread
{
    Q_OBJECT
public:
    Showthumbnail(QString path, VorlSourceDlg *owner);
    ~Showthumbnail() override;

protected:
    void run() override;

private:
    VorlSourceDlg *m_owner;
    QString m_curfile;
};
