#include "addrowthread.h"

#include "jobowner.h"

AddRowThread::AddRowThread(JobOwner *owner)
    : StopableThread(owner->OwnerObject()), m_owner(owner), m_srcFiles(owner->FileList())
{
    QObject *receiver = m_owner->OwnerObject();
    connect(this, SIGNAL(Signal_QuitDialog(bool)), receiver, SLOT(CountOver(bool)));
    connect(this, SIGNAL(Signal_addRow(QString)), receiver, SLOT(AddRowEn(QString)));
}

AddRowThread::~AddRowThread() = default;

void AddRowThread::run()
{
    // The rows reach the GUI thread queued and in order, so the end signal
    // arrives after the last row has been added.
    for (const QString &path : std::as_const(m_srcFiles))
        emit Signal_addRow(path);
    emit Signal_QuitDialog(true);
}
