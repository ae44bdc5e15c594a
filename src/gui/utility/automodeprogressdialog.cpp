#include "automodeprogressdialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>

AutoModeProgressDialog::AutoModeProgressDialog(QString title, QWidget *parent)
    : QProgressDialog(parent, Qt::WindowFlags())
{
    setWindowTitle(title);
    setAutoReset(false);
    setFixedWidth(800);
    // The label changes with every file of a job. A label of fixed size
    // changes no geometry, so a new text posts no layout request to the
    // dialog: while the dialog has thousands of the job's queued per-block
    // calls pending, Qt searches the whole queue for each such request,
    // which made the window the bottleneck on many small files. Two lines
    // fit every label text the jobs send.
    auto *label = new QLabel(this);
    label->setAlignment(Qt::Alignment(
        style()->styleHint(QStyle::SH_ProgressDialog_TextLabelAlignment, nullptr, this)));
    const int side = qMax(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this),
                          style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this));
    label->setFixedSize(800 - 2 * side, 2 * label->fontMetrics().lineSpacing() + 2);
    setLabel(label);
    m_label = label;
    m_bar = findChild<QProgressBar *>();
    setFocus();
    // Cancel (and Escape, which emits the same signal) must not close the
    // dialog: the job decides after the user has confirmed the stop.
    disconnect(this, &QProgressDialog::canceled, this, nullptr);
}

void AutoModeProgressDialog::ShowPercent(int percent)
{
    // On a shown modal dialog QProgressDialog::setValue delivers every
    // pending event before it returns. Called from a queued per-block slot,
    // that nests the job's whole remaining stream of signals inside one
    // slot call: the outer delivery cannot tidy Qt's event list meanwhile,
    // so it grows for the rest of the job and every search of it (a widget
    // destroyed, an update compressed) gets slower with each file. The
    // dialog runs its own event loop, so the bar's value is all it needs.
    if (m_bar != nullptr && isVisible()) {
        // QProgressBar repaints the whole dialog at once, and flushes it to
        // the screen, on every change it shows; held, it is painted with the
        // dialog's next ordinary update instead.
        m_bar->setAttribute(Qt::WA_UpdatesDisabled, true);
        m_bar->setValue(percent);
        m_bar->setAttribute(Qt::WA_UpdatesDisabled, false);
        m_bar->update();
        return;
    }
    QProgressDialog::setValue(percent);
}

AutoModeProgressDialog::~AutoModeProgressDialog() = default;

void AutoModeProgressDialog::setLabelText(const QString &text)
{
    m_label->setText(text);
}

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
        ShowPercent(100);
        return;
    }
    // Divide first, then scale: the order decides the value shown.
    const double ratio = static_cast<double>(m_curValue) / static_cast<double>(m_maxValue);
    ShowPercent(static_cast<int>(ratio * 100.0));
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
