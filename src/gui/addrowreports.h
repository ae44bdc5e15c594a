#pragma once

#include "reportrelay.h"

#include <QString>

class AddRowThread;

// The reports of a row-filling thread as the GUI thread takes them: every
// signal of the thread, emitted here in the GUI thread in the order the
// thread emitted them. The owner's slots connect to these signals.
class AddRowReports : public ReportRelay
{
    Q_OBJECT
public:
    // Follows every signal of rows; a child of it.
    explicit AddRowReports(AddRowThread *rows);
    ~AddRowReports() override;

signals:
    void setValue(int nRow);
    void Signal_CalculatedEncriptSize(quint64 nRow);
    void Signal_QuitDialog(bool bOver);
    void Signal_addRow(QString);

protected:
    void Deliver(const Entry &report) override;
    QMetaMethod Mirror(int kind) const override;
};
