#pragma once

#include <QMainWindow>
#include <QString>

class QGridLayout;
class VorlSourceDlg;

// The frame around the working widget: no menu, the whole desktop, the
// program's style sheet, the title and a one-line status bar.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // statusText is the deployment's line for the status bar; the window is
    // shown maximized when the constructor returns.
    explicit MainWindow(QWidget *parent = nullptr, const QString &statusText = QString());
    ~MainWindow() override;

private:
    int m_deskWidth = 0;
    int m_deskHeight = 0;
    VorlSourceDlg *m_sourceDlg = nullptr;
    QWidget *m_centralWidget = nullptr;
    QGridLayout *m_gridLayout = nullptr;
};
