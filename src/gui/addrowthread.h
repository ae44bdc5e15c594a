#pragma once

#include "stopablethread.h"

#include <QString>
#include <QStringList>

class JobOwner;

// Lists every file of an encryption in the table of processed files: one
// Signal_addRow per file of the owner's list, then Signal_QuitDialog(true).
// It works from its own copy of the list and touches no widget.
class AddRowThread : public StopableThread
{
    Q_OBJECT
public:
    // Connects Signal_QuitDialog(bool) to the owner's CountOver(bool) and
    // Signal_addRow(QString) to its AddRowEn(QString).
    explicit AddRowThread(JobOwner *owner);
    ~AddRowThread() override;

signals:
    void setValue(int nRow);
    void Signal_CalculatedEncriptSize(quint64 nRow);
    void Signal_QuitDialog(bool bOver);
    void Signal_addRow(QString);

protected:
    void run() override;

private:
    JobOwner *m_owner;
    QStringList m_srcFiles;
};
