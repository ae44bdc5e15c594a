/*
 * Carries a container job's signals across to receivers in another thread. The constructor hooks
 * every job signal with a direct connection, so each lambda runs in the job's thread and only
 * packs the arguments into an Entry tagged with a Kind for Post. Deliver later unpacks an Entry
 * and emits the same-named signal from this object. Mirror names the signal for each Kind. The
 * Kind order, the mirrors table and the Deliver cases have to agree.
 */
#include "encryptreports.h"

#include "encryptthread.h"

namespace {

// Each value is stored in Entry::signal and also indexes the mirrors table in Mirror, so inserting
// or reordering a value means changing that table in step.
enum Kind {
    QuitDialog,
    SetLabelText,
    SuccessEncriptAdding,
    CalculatedEncriptSize,
    UpdateEnFileVie,
    InsertPro,
    HandlePro,
    AddDecFile,
    UpdateThumbnail,
};

} // namespace

EncryptReports::EncryptReports(EncryptThread *job) : ReportRelay(job)
{
    // Called in the job's thread: each report is only put in the batch.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    connect(
        job, &EncryptThread::Signal_QuitDialog, this, [this] { Post(Entry(QuitDialog), true); },
        direct);
    connect(
        job, &EncryptThread::Signal_SetLabelText, this,
        [this](const QString &text) { Post(Entry(SetLabelText, text)); }, direct);
    connect(
        job, &EncryptThread::Signal_SuccessEncriptAdding, this,
        [this](int value) { Post(Entry(SuccessEncriptAdding, value)); }, direct);
    // The 64-bit byte count travels in the Entry's count field rather than a, which Deliver reads
    // back for this kind.
    connect(
        job, &EncryptThread::Signal_CalculatedEncriptSize, this,
        [this](quint64 bytes) { Post(Entry(CalculatedEncriptSize, bytes)); }, direct);
    connect(
        job, &EncryptThread::Signal_UpdateEnFileVie, this, [this] { Post(Entry(UpdateEnFileVie)); },
        direct);
    connect(
        job, &EncryptThread::Signal_InsertPro, this,
        [this](int row, int size) { Post(Entry(InsertPro, row, size)); }, direct);
    connect(
        job, &EncryptThread::Signal_HandlePro, this,
        [this](int row, int bytes) { Post(Entry(HandlePro, row, bytes)); }, direct);
    connect(
        job, &EncryptThread::Siganl_AddDecFile, this,
        [this](const QString &time, const QString &path, int size) {
            // Two texts and a number: Deliver hands them back as text, text2 and a, in this order.
            Post(Entry(AddDecFile, time, path, size));
        },
        direct);
    connect(
        job, &EncryptThread::Siganl_UpdateThumbnail, this,
        [this](const QString &path) { Post(Entry(UpdateThumbnail, path)); }, direct);
}

EncryptReports::~EncryptReports() = default;

QMetaMethod EncryptReports::Mirror(int kind) const
{
    // Built once; entry i is the signal for Kind i, so kind 7 (AddDecFile) gives
    // Siganl_AddDecFile.
    static const QMetaMethod mirrors[] = {
        QMetaMethod::fromSignal(&EncryptReports::Signal_QuitDialog),
        QMetaMethod::fromSignal(&EncryptReports::Signal_SetLabelText),
        QMetaMethod::fromSignal(&EncryptReports::Signal_SuccessEncriptAdding),
        QMetaMethod::fromSignal(&EncryptReports::Signal_CalculatedEncriptSize),
        QMetaMethod::fromSignal(&EncryptReports::Signal_UpdateEnFileVie),
        QMetaMethod::fromSignal(&EncryptReports::Signal_InsertPro),
        QMetaMethod::fromSignal(&EncryptReports::Signal_HandlePro),
        QMetaMethod::fromSignal(&EncryptReports::Siganl_AddDecFile),
        QMetaMethod::fromSignal(&EncryptReports::Siganl_UpdateThumbnail),
    };
    // There is no range check: kind must lie in 0..8, the values of Kind.
    return mirrors[kind];
}

void EncryptReports::Deliver(const Entry &report)
{
    // A value outside Kind matches no case, and nothing is emitted for it.
    switch (Kind(report.signal)) {
    case QuitDialog:
        emit Signal_QuitDialog();
        break;
    case SetLabelText:
        emit Signal_SetLabelText(report.text);
        break;
    case SuccessEncriptAdding:
        emit Signal_SuccessEncriptAdding(report.a);
        break;
    case CalculatedEncriptSize:
        emit Signal_CalculatedEncriptSize(report.count);
        break;
    case UpdateEnFileVie:
        emit Signal_UpdateEnFileVie();
        break;
    case InsertPro:
        emit Signal_InsertPro(report.a, report.b);
        break;
    case HandlePro:
        emit Signal_HandlePro(report.a, report.b);
        break;
    case AddDecFile:
        emit Siganl_AddDecFile(report.text, report.text2, report.a);
        break;
    case UpdateThumbnail:
        emit Siganl_UpdateThumbnail(report.text);
        break;
    }
}
