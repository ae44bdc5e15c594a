#pragma once

#include "reportrelay.h"

#include <QString>

class EncryptThread;

// The reports of a container job, as the receivers in the GUI thread take
// them: every signal of the job, emitted here in the GUI thread, in the
// order the job emitted them, for all receivers together. The job's owner
// and its progress dialog connect to these signals rather than to the job's.
class EncryptReports : public ReportRelay
{
    Q_OBJECT
public:
    // Follows every signal of job; a child of the job.
    explicit EncryptReports(EncryptThread *job);
    ~EncryptReports() override;

signals:
    void Signal_QuitDialog();
    void Signal_SetLabelText(const QString &szText);
    void Signal_SuccessEncriptAdding(int);
    void Signal_CalculatedEncriptSize(quint64);
    void Signal_UpdateEnFileVie();
    void Signal_InsertPro(int, int);
    void Signal_HandlePro(int, int);
    void Siganl_AddDecFile(const QString &, const QString &, int);
    void Siganl_UpdateThumbnail(const QString &curfile);

protected:
    void Deliver(const Entry &report) override;
    QMetaMethod Mirror(int kind) const override;
};
