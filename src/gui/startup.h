#pragma once

#include <QString>

#include <memory>

class DeploymentSettings;
class MainWindow;

// What the program does between the application object and the end of the
// event loop. main() only builds the application and calls Run(); the steps
// are public so that they can be driven one by one.
class StartUp
{
public:
    explicit StartUp(const QString &deploymentPath);
    ~StartUp();

    StartUp(const StartUp &) = delete;
    StartUp &operator=(const StartUp &) = delete;

    // The checks before any window: the GBK converter, the working directory
    // not on a CD-ROM, the deployment settings readable. A refused start has
    // told the user why in a message box and returns false; ExitCode() then
    // holds the process exit code. On success the cipher keys are installed.
    bool Prepare();
    int ExitCode() const { return m_exitCode; }

    // The main window (shown maximized) and the application icon. Owned here.
    MainWindow *CreateMainWindow();

    // Prepare, the window, the event loop; the process exit code.
    int Run();

    // Called first, before the application object exists and so before
    // any thread: a write past a file-size limit (ulimit -f) raises
    // SIGXFSZ, whose default action ends the program without a word.
    // Ignored, the write fails with EFBIG and the job fails with its
    // warning.
    static void IgnoreFileSizeSignal();

    // Exit code of a start from a CD-ROM.
    static constexpr int CdRomExitCode = -1;
    // Exit code of a start without the GBK converter or with a broken
    // deployment setting.
    static constexpr int ConfigExitCode = 1;

private:
    QString m_deploymentPath;
    std::unique_ptr<DeploymentSettings> m_settings;
    std::unique_ptr<MainWindow> m_window;
    int m_exitCode = 0;
};
