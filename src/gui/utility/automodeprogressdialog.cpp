#include "automodeprogressdialog.h"

#include <QCloseEvent>
#include <QMouseEvent>

AutoModeProgressDialog::AutoModeProgressDialog(QString title, QWidget *parent)
    : QProgressDialog(parent, Qt::WindowFlags())
{
    setWindowTitle(title);
    setAutoReset(false);
    setFixedWidth(800);
    setFocus();
    // Cancel (and Escape, which emits the same signal) must not close the
    // dialog: the job decides after the user has confirmed the stop.
    disconnect(this, &QProgressDialog::canceled, this, nullptr);
}

AutoModeProgressDialog::~AutoModeProgressDialog() = default;

void AutoModeProgressDialog::init(quint64 total)
{
    m_maxValue = total;
    m_curValue = 0;
}

void AutoModeProgressDialog::initUlong(long long total)
{
    m_maxUlong = total;
    m_curUlong = 0;
}

void AutoModeProgressDialog::setValueUint64(quint64 value)
{
    m_curValue += value;
    if (m_curValue >= m_maxValue) {
        QProgressDialog::setValue(100);
        return;
    }
    // Divide first, then scale: the order decides the value shown.
    const double ratio = static_cast<double>(m_curValue) / static_cast<double>(m_maxValue);
    QProgressDialog::setValue(static_cast<int>(ratio * 100.0));
}

void AutoModeProgressDialog::setValueUlong(long long value)
{
    m_curUlong += value;
    if (m_curUlong >= m_maxUlong) {
        QProgressDialog::setValue(100);
        return;
    }
    // A total of 0 or less with the sum below it has no meaningful share.
    if (m_maxUlong <= 0) {
        QProgressDialog::setValue(0);
        return;
    }
    const double ratio = static_cast<double>(m_curUlong) / static_cast<double>(m_maxUlong);
    QProgressDialog::setValue(static_cast<int>(ratio * 100.0));
}

void AutoModeProgressDialog::mouseMoveEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    setCursor(Qt::ArrowCursor);
}

void AutoModeProgressDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
