#pragma once

#include "addrowreports.h"
#include "jobowner.h"
#include "stopablethread.h"

#include <QString>
#include <QStringList>

// Lists every file of an encryption in the table of processed files: one
// Signal_addRow per file of the owner's list, then Signal_QuitDialog(true).
// It works from its own copy of the list and touches no widget.
class AddRowThread : public StopableThread
{
    Q_OBJECT
public:
    // Owner is the job owner (a QObject and a JobOwner, the working widget
    // in the program): Signal_QuitDialog(bool) goes to its CountOver(bool)
    // and Signal_addRow(QString) to its AddRowEn(QString), both typed and
    // as they reach the GUI thread through reports().
    template <typename Owner> explicit AddRowThread(Owner *owner) : AddRowThread(Base{owner})
    {
        connect(m_reports, &AddRowReports::Signal_QuitDialog, owner, &Owner::CountOver);
        connect(m_reports, &AddRowReports::Signal_addRow, owner, &Owner::AddRowEn);
    }
    ~AddRowThread() override;

    // The thread's signals as they reach the GUI thread, all in one stream
    // (see AddRowReports).
    AddRowReports *reports() const { return m_reports; }

signals:
    void setValue(int nRow);
    void Signal_CalculatedEncriptSize(quint64 nRow);
    void Signal_QuitDialog(bool bOver);
    void Signal_addRow(QString);

protected:
    void run() override;

private:
    struct Base
    {
        JobOwner *owner;
    };
    explicit AddRowThread(Base base);

    JobOwner *m_owner;
    QStringList m_srcFiles;
    AddRowReports *m_reports;
};
