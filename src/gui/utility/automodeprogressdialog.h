#pragma once

#include <QProgressDialog>

class QLabel;
class QProgressBar;

// The progress dialog of a container job. It turns a running 64-bit byte count
// into a percentage and closes only when the job says so: Cancel and Escape
// ask for a stop (canceled()) instead of closing it.
class AutoModeProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    AutoModeProgressDialog(QString title, QWidget *parent);
    ~AutoModeProgressDialog() override;

    void init(quint64 total);
    void initUlong(long long total);

public slots:
    void setValueUlong(long long value);
    void setValueUint64(quint64 value);
    // The text of the label, as QProgressDialog::setLabelText sets it but
    // without measuring the dialog again: the label has a fixed size, and a
    // job sends a new text for every file.
    void setLabelText(const QString &text);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Shows a percentage; see the source for why not QProgressDialog::setValue.
    void ShowPercent(int percent);

    QProgressBar *m_bar = nullptr;
    QLabel *m_label = nullptr;
    long long m_maxUlong = 0;
    long long m_curUlong = 0;
    quint64 m_maxValue = 0;
    quint64 m_curValue = 0;
};
