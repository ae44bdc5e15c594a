#include "showthumbnail.h"

#include "vorlsourcedlg.h"

#include <QDebug>
#include <QImage>
#include <QMetaObject>

Showthumbnail::Showthumbnail(QString path, VorlSourceDlg *owner)
    : QThread(owner), m_owner(owner), m_curfile(std::move(path))
{
}

Showthumbnail::~Showthumbnail() = default;

void Showthumbnail::run()
{
    QImage image;
    if (!image.load(m_curfile))
        return;
    qDebug() << "Load succeed.";
    // Queued onto the owner: the functor runs in the GUI thread, where the
    // picture is scaled and put on the label.
    VorlSourceDlg *owner = m_owner;
    QMetaObject::invokeMethod(
        owner, [owner, image] { owner->ShowPreview(image); }, Qt::QueuedConnection);
}
