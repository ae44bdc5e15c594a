/*
 * Builds the main window. It loads the bundled resources and the style sheet, sizes itself to the
 * primary screen, and places the source widget alone in a grid as the central widget. It shows the
 * deployment's status line in bold, then shows the window maximized.
 */
#include "mainwindow.h"

#include "vorlsourcedlg.h"

#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

// The resources live in a static library; nothing else would pull them into
// the program.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(QWidget *parent, const QString &statusText) : QMainWindow(parent)
{
    InitResources();
    menuBar()->setVisible(false);

    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    m_deskWidth = desktop.width();
    m_deskHeight = desktop.height();
    resize(m_deskWidth, m_deskHeight);

    // The window is exactly the screen's size, so x comes out as 0 and y as -5, and the move is
    // skipped. For example, on a 1920 by 1080 screen: (1920 - 1920) / 2 = 0.
    const int x = (desktop.width() - m_deskWidth) / 2;
    const int y = (desktop.height() - m_deskHeight) / 2 - 5;
    if (x > 0 && y > 0)
        move(x, y);

    QFile styleFile(QStringLiteral(":/Resources/style.css"));
    // If the style sheet is missing or cannot be read, Qt's default look stays and no error is
    // shown.
    if (styleFile.open(QIODevice::ReadOnly)) {
        setStyleSheet(QString::fromLatin1(styleFile.readAll()));
        styleFile.close();
    }

    m_centralWidget = new QWidget(this);
    m_gridLayout = new QGridLayout;
    m_gridLayout->setContentsMargins(0, 0, 1, 1);
    m_gridLayout->setSpacing(3);

    m_sourceDlg = new VorlSourceDlg(this);
    m_gridLayout->addWidget(m_sourceDlg, 0, 0, 1, 1);

    m_centralWidget->setLayout(m_gridLayout);
    setCentralWidget(m_centralWidget);

    setWindowTitle(QStringLiteral("TOLVA  V3.0.1"));

    QStatusBar *status = statusBar();
    status->setContentsMargins(0, 0, 0, 4);
    QFont font;
    font.setBold(true);
    font.setPointSize(9);
    status->setFont(font);
    // The text is indented by 18 spaces. A timeout of 0 keeps it shown until another message
    // replaces it.
    status->showMessage(QString(18, QLatin1Char(' ')) + statusText, 0);

    showMaximized();
}

MainWindow::~MainWindow() = default;
