/*
 * Implements the fake owner's recording slots. Each slot appends one Event with its name,
 * arguments and current thread to events, in call order. EventsNamed and Names read that list back
 * for the tests. Per-file reports reach these slots through ConnectPerFileSlots, with this object
 * as receiver.
 */
#include "fakejobowner.h"

#include "encryptthread.h"

FakeJobOwner::FakeJobOwner(QObject *parent) : QObject(parent) {}

void FakeJobOwner::ConnectJobReports(EncryptThread *job, bool decryption)
{
    ConnectPerFileSlots(job, this, decryption);
}

QList<FakeJobOwner::Event> FakeJobOwner::EventsNamed(const QString &name) const
{
    QList<Event> found;
    // Keeps the order of recording, so a test can check the sequence of one slot's calls.
    for (const Event &e : events) {
        if (e.name == name)
            found.append(e);
    }
    return found;
}

QStringList FakeJobOwner::Names() const
{
    QStringList names;
    for (const Event &e : events)
        names.append(e.name);
    return names;
}

void FakeJobOwner::InsertPro(int row, int filelen)
{
    Record(QStringLiteral("InsertPro"), {row, filelen});
}

void FakeJobOwner::HandlePro(int row, int nSize)
{
    Record(QStringLiteral("HandlePro"), {row, nSize});
}

void FakeJobOwner::AddRowDec(const QString &szCreateTime, const QString &curDecfile, int nSize)
{
    Record(QStringLiteral("AddRowDec"), {szCreateTime, curDecfile, nSize});
}

void FakeJobOwner::Slot_UpdateThumbnail(const QString &curfile)
{
    Record(QStringLiteral("Slot_UpdateThumbnail"), {curfile});
}

void FakeJobOwner::RecordLabel(const QString &text)
{
    Record(QStringLiteral("Label"), {text});
}

void FakeJobOwner::RecordSize(quint64 bytes)
{
    Record(QStringLiteral("Size"), {bytes});
}

void FakeJobOwner::RecordValue(int value)
{
    Record(QStringLiteral("Value"), {value});
}

void FakeJobOwner::RecordQuit()
{
    Record(QStringLiteral("Quit"), {});
}

void FakeJobOwner::Record(const QString &name, const QVariantList &args)
{
    // Stores the thread that ran the slot, so a test can tell a queued delivery on the owner's
    // thread from a direct call on the worker.
    events.append(Event{name, args, QThread::currentThread()});
}
