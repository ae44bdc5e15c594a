#pragma once

#include "reportrelay.h"

#include <QString>

class AnalysisSelectSrcThread;

// The reports of a selection analysis as the GUI thread takes them: every
// signal of the walk, emitted here in the GUI thread in the order the walk
// emitted them. The tidy-up dialog connects to these signals.
class AnalysisReports : public ReportRelay
{
    Q_OBJECT
public:
    // Follows every signal of walk; a child of the walk.
    explicit AnalysisReports(AnalysisSelectSrcThread *walk);
    ~AnalysisReports() override;

signals:
    void Signal_QuitDialog();
    void Signal_SetLabelText(const QString &curFileName);
    void Signal_SetLabelText(int index);
    void Signal_addRow(const QString &curDir);

protected:
    void Deliver(const Entry &report) override;
    QMetaMethod Mirror(int kind) const override;
};
