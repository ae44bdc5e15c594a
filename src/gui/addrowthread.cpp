#include "addrowthread.h"

AddRowThread::AddRowThread(Base base)
    : StopableThread(base.owner->OwnerObject()), m_owner(base.owner),
      m_srcFiles(base.owner->FileList()), m_reports(new AddRowReports(this))
{
}

AddRowThread::~AddRowThread() = default;

void AddRowThread::run()
{
    // The rows reach the GUI thread in order, so the end signal arrives
    // after the last row has been added.
    for (const QString &path : std::as_const(m_srcFiles))
        emit Signal_addRow(path);
    emit Signal_QuitDialog(true);
}
