/*
 * Carries the walk's reports across to this object's own signals. The constructor connects each
 * walk signal directly, so its lambda runs in the walk's thread and only posts an Entry tagged
 * with a Kind and its argument. Deliver later turns each posted entry back into the matching
 * signal, and Mirror maps a Kind to that signal's meta-method.
 */
#include "analysisreports.h"

#include "analysisselectsrcthread.h"

namespace {

// These values index the mirrors table in Mirror and pick the case in Deliver, so their order must
// match that table's.
enum Kind { QuitDialog, SetLabelText, SetNumber, AddRow };

} // namespace

AnalysisReports::AnalysisReports(AnalysisSelectSrcThread *walk) : ReportRelay(walk)
{
    // Called in the walk's thread: each report is only put in the batch.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    connect(
        walk, &AnalysisSelectSrcThread::Signal_QuitDialog, this,
        [this] { Post(Entry(QuitDialog), true); }, direct);
    connect(
        walk, qOverload<const QString &>(&AnalysisSelectSrcThread::Signal_SetLabelText), this,
        [this](const QString &path) { Post(Entry(SetLabelText, path)); }, direct);
    connect(
        walk, qOverload<int>(&AnalysisSelectSrcThread::Signal_SetLabelText), this,
        [this](int number) { Post(Entry(SetNumber, number)); }, direct);
    connect(
        walk, &AnalysisSelectSrcThread::Signal_addRow, this,
        [this](const QString &path) { Post(Entry(AddRow, path)); }, direct);
}

AnalysisReports::~AnalysisReports() = default;

QMetaMethod AnalysisReports::Mirror(int kind) const
{
    // Ordered as Kind: SetNumber, value 2, picks the int overload of Signal_SetLabelText.
    static const QMetaMethod mirrors[] = {
        QMetaMethod::fromSignal(&AnalysisReports::Signal_QuitDialog),
        QMetaMethod::fromSignal(qOverload<const QString &>(&AnalysisReports::Signal_SetLabelText)),
        QMetaMethod::fromSignal(qOverload<int>(&AnalysisReports::Signal_SetLabelText)),
        QMetaMethod::fromSignal(&AnalysisReports::Signal_addRow),
    };
    return mirrors[kind];
}

void AnalysisReports::Deliver(const Entry &report)
{
    switch (Kind(report.signal)) {
    case QuitDialog:
        emit Signal_QuitDialog();
        break;
    case SetLabelText:
        emit Signal_SetLabelText(report.text);
        break;
    case SetNumber:
        // The number posted by the walk's int signal is carried in the entry's a field.
        emit Signal_SetLabelText(report.a);
        break;
    case AddRow:
        emit Signal_addRow(report.text);
        break;
    }
}
