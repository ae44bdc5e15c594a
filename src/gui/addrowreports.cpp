/*
 * Relays an AddRowThread's four signals to the GUI thread. Each signal is caught in the emitting
 * thread and posted to ReportRelay as an Entry tagged with a Kind, and Deliver later re-emits the
 * matching signal of this object.
 */
#include "addrowreports.h"

#include "addrowthread.h"

namespace {

// These values index Mirror's table and Deliver's switch, so their order must match the signal
// order in both.
enum Kind { SetValue, CalculatedEncriptSize, QuitDialog, AddRow };

} // namespace

AddRowReports::AddRowReports(AddRowThread *rows) : ReportRelay(rows)
{
    // Called in the thread's own thread: each report is only put in the batch.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    connect(
        rows, &AddRowThread::setValue, this, [this](int row) { Post(Entry(SetValue, row)); },
        direct);
    connect(
        rows, &AddRowThread::Signal_CalculatedEncriptSize, this,
        [this](quint64 row) { Post(Entry(CalculatedEncriptSize, row)); }, direct);
    connect(
        rows, &AddRowThread::Signal_QuitDialog, this,
        [this](bool over) { Post(Entry(QuitDialog, over ? 1 : 0), true); }, direct);
    connect(
        rows, &AddRowThread::Signal_addRow, this,
        [this](const QString &path) { Post(Entry(AddRow, path)); }, direct);
}

AddRowReports::~AddRowReports() = default;

QMetaMethod AddRowReports::Mirror(int kind) const
{
    static const QMetaMethod mirrors[] = {
        QMetaMethod::fromSignal(&AddRowReports::setValue),
        QMetaMethod::fromSignal(&AddRowReports::Signal_CalculatedEncriptSize),
        QMetaMethod::fromSignal(&AddRowReports::Signal_QuitDialog),
        QMetaMethod::fromSignal(&AddRowReports::Signal_addRow),
    };
    // kind is not range-checked, so it must be one of the four Kind values.
    return mirrors[kind];
}

void AddRowReports::Deliver(const Entry &report)
{
    switch (Kind(report.signal)) {
    case SetValue:
        emit setValue(report.a);
        break;
    case CalculatedEncriptSize:
        emit Signal_CalculatedEncriptSize(report.count);
        break;
    case QuitDialog:
        emit Signal_QuitDialog(report.a != 0);
        break;
    case AddRow:
        emit Signal_addRow(report.text);
        break;
    }
}
