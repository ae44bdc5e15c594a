#include "startup.h"

#include "cipherkeys.h"
#include "deploymentsettings.h"
#include "gbktext.h"
#include "mainwindow.h"
#include "platforminfo.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>

void StartUp::IgnoreFileSizeSignal()
{
    Platform::IgnoreFileSizeSignal();
}

StartUp::StartUp(const QString &deploymentPath) : m_deploymentPath(deploymentPath) {}

StartUp::~StartUp()
{
    m_window.reset();
    if (m_settings)
        CipherKeys::Install(nullptr); // the installed keys go with m_settings
}

bool StartUp::Prepare()
{
    // The container records keep their texts in GBK; without the converter no
    // container could be written or read correctly.
    if (!GbkText::Available()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"),
                              QStringLiteral("缺少GBK文字转换，程序不能运行！"), QMessageBox::Ok,
                              QMessageBox::NoButton);
        m_exitCode = ConfigExitCode;
        return false;
    }

    if (Platform::IsOnCdRom(QDir::currentPath())) {
        QMessageBox::information(nullptr, QStringLiteral("提示"),
                                 QStringLiteral("程序不能在光盘下运行！"), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        m_exitCode = CdRomExitCode;
        return false;
    }

    // A broken value never falls back to the defaults: containers written with
    // other keys would not open again.
    auto settings = std::make_unique<DeploymentSettings>();
    if (!settings->Load(m_deploymentPath)) {
        QMessageBox::critical(
            nullptr, QStringLiteral("错误"),
            QStringLiteral("部署设置有误，程序不能运行：\n%1").arg(settings->errorString()),
            QMessageBox::Ok, QMessageBox::NoButton);
        m_exitCode = ConfigExitCode;
        return false;
    }
    m_settings = std::move(settings);
    CipherKeys::Install(m_settings.get());
    m_exitCode = 0;
    return true;
}

MainWindow *StartUp::CreateMainWindow()
{
    m_window =
        std::make_unique<MainWindow>(nullptr, m_settings ? m_settings->statusText() : QString());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Resources/images/dbf_icon.png")));
    return m_window.get();
}

int StartUp::Run()
{
    if (!Prepare())
        return m_exitCode;
    CreateMainWindow()->show();
    return QApplication::exec();
}
