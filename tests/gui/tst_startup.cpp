/*
 * Qt Test cases for the program's start-up path. A StartUp is built from a deployment INI file
 * written into a temporary folder. Each test then either runs it whole with Run and checks the
 * exit code, or steps through Prepare and CreateMainWindow so the window's frame can be inspected.
 * Message boxes shown along the way are read back through a ModalAnswer::Box armed beforehand.
 * After each case, cleanup resets the CD-ROM query hook to an empty function so one test's hook
 * does not carry into the next.
 */
#include "mainwindow.h"
#include "modalanswer.h"
#include "platforminfo.h"
#include "shellsandbox.h"
#include "startup.h"
#include "userdb.h"
#include "vorlsourcedlg.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void fileSizeSignalIgnored();
    void cdRomRefused();
    void brokenDeploymentSetting_data();
    void brokenDeploymentSetting();
    void mainWindowFrame();
    void missingDeploymentFileStartsWithBlankStatus();
    void closingTheWindowEndsWithZero();
    void userDatabaseLeavesNoWarningAtExit();

private:
    QString WriteDeployment(const QByteArray &content);
    static QList<MainWindow *> MainWindows();

    // One temporary folder serves the whole object, so every test's deployment.ini lands at the
    // same path and each WriteDeployment truncates the previous file.
    QTemporaryDir m_dir;
};

// Returns the path of deployment.ini holding exactly content, or an empty string if it cannot be
// opened; the file closes when file goes out of scope, so the bytes are on disk before the caller
// reads them.
QString TestStartUp::WriteDeployment(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("deployment.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

QList<MainWindow *> TestStartUp::MainWindows()
{
    QList<MainWindow *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            windows.append(window);
    }
    return windows;
}

void TestStartUp::cleanup()
{
    Platform::SetCdRomQuery({});
}

// A write past a file-size limit fails instead of ending the program.
void TestStartUp::fileSizeSignalIgnored()
{
    // Saves the current disposition so the process leaves the test as it came.
    struct sigaction before = {};
    QCOMPARE(::sigaction(SIGXFSZ, nullptr, &before), 0);
    // Forcing the default first means a SIG_IGN inherited from the environment cannot make the
    // check pass.
    std::signal(SIGXFSZ, SIG_DFL);
    StartUp::IgnoreFileSizeSignal();
    struct sigaction now = {};
    // Reads the new disposition, then restores the saved one before checking it, since a failing
    // QVERIFY returns at once and would skip the restore.
    QCOMPARE(::sigaction(SIGXFSZ, nullptr, &now), 0);
    ::sigaction(SIGXFSZ, &before, nullptr);
    QVERIFY(now.sa_handler == SIG_IGN);
}

void TestStartUp::cdRomRefused()
{
    QString askedFor;
    // The hook claims every path is a CD-ROM and records which path it was asked about.
    Platform::SetCdRomQuery([&askedFor](const QString &path) {
        askedFor = path;
        return true;
    });

    StartUp startUp(WriteDeployment(QByteArray()));
    ModalAnswer::Box answer;
    // Arms answer to record the next message box the code under test shows.
    ModalAnswer::NextBox(&answer);
    QCOMPARE(startUp.Run(), -1);

    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("提示"));
    QCOMPARE(answer.text, QStringLiteral("程序不能在光盘下运行！"));
    QCOMPARE(answer.icon, QMessageBox::Information);
    QCOMPARE(askedFor, QDir::currentPath());
    QVERIFY(MainWindows().isEmpty());
}

void TestStartUp::brokenDeploymentSetting_data()
{
    // Each row pairs a deployment file whose single [cipher] key is malformed with the key name
    // the error text must mention.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("setting");

    QTest::newRow("data key too short")
        << QByteArray("[cipher]\ndataKey=56726c2e4461\n") << QStringLiteral("dataKey");
    QTest::newRow("data key not hexadecimal")
        << QByteArray("[cipher]\ndataKey=56726c2e446174zz\n") << QStringLiteral("dataKey");
    QTest::newRow("field key with a zero byte")
        << QByteArray("[cipher]\nfieldKey=56726c2e4669656c644b0079\n")
        << QStringLiteral("fieldKey");
    QTest::newRow("field key too long")
        << QByteArray("[cipher]\nfieldKey=56726c2e4669656c644b657941\n")
        << QStringLiteral("fieldKey");
}

void TestStartUp::brokenDeploymentSetting()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, setting);

    StartUp startUp(WriteDeployment(content));
    ModalAnswer::Box answer;
    ModalAnswer::NextBox(&answer);
    const int code = startUp.Run();

    // Any nonzero code is accepted, but Run must return the same code that ExitCode reports.
    QVERIFY(code != 0);
    QCOMPARE(code, startUp.ExitCode());
    QVERIFY(answer.seen);
    QVERIFY2(answer.text.contains(setting), qPrintable(answer.text));
    QVERIFY(MainWindows().isEmpty());
}

void TestStartUp::mainWindowFrame()
{
    StartUp startUp(WriteDeployment("[window]\nstatusText=Vorlenta Backup\n"));
    QVERIFY(startUp.Prepare());
    QCOMPARE(startUp.ExitCode(), 0);

    // CreateMainWindow runs without Run, so no event loop is involved; the checks read state set
    // during construction.
    MainWindow *window = startUp.CreateMainWindow();
    QVERIFY(window != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("TOLVA  V3.0.1"));
    QVERIFY(window->isMaximized());
    QVERIFY(!window->menuBar()->isVisible());
    QVERIFY(!window->styleSheet().isEmpty());
    QVERIFY(!QApplication::windowIcon().isNull());

    const QStatusBar *status = window->statusBar();
    // The status text is 18 spaces followed by statusText from the [window] section.
    QCOMPARE(status->currentMessage(), QString(18, QLatin1Char(' ')) + "Vorlenta Backup");
    QVERIFY(status->font().bold());
    QCOMPARE(status->font().pointSize(), 9);
    QCOMPARE(status->contentsMargins(), QMargins(0, 0, 0, 4));

    auto *grid = qobject_cast<QGridLayout *>(window->centralWidget()->layout());
    QVERIFY(grid != nullptr);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 1, 1));
    QCOMPARE(grid->spacing(), 3);
    QCOMPARE(grid->count(), 1);
    QVERIFY(qobject_cast<VorlSourceDlg *>(grid->itemAtPosition(0, 0)->widget()) != nullptr);
}

void TestStartUp::missingDeploymentFileStartsWithBlankStatus()
{
    StartUp startUp(m_dir.filePath(QStringLiteral("absent.ini")));
    QVERIFY(startUp.Prepare());
    MainWindow *window = startUp.CreateMainWindow();
    // A missing file is not an error: Prepare succeeds, and only the 18-space indent is left.
    QCOMPARE(window->statusBar()->currentMessage(), QString(18, QLatin1Char(' ')));
}

void TestStartUp::closingTheWindowEndsWithZero()
{
    StartUp startUp(WriteDeployment(QByteArray()));
    // A zero-delay timer fires only once an event loop runs, that is, inside Run after the main
    // window exists; closing every main window then lets Run return.
    QTimer::singleShot(0, [] {
        for (MainWindow *window : MainWindows())
            window->close();
    });
    QCOMPARE(startUp.Run(), 0);
}

namespace {
// Non-null only while userDatabaseLeavesNoWarningAtExit runs; CaptureMessage appends each Qt
// message there and still passes it on to the previous handler.
QStringList *capturedMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void CaptureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (capturedMessages != nullptr)
        capturedMessages->append(text);
    if (previousHandler != nullptr)
        previousHandler(type, context, text);
}
} // namespace

void TestStartUp::userDatabaseLeavesNoWarningAtExit()
{
    const QString bak = QDir::current().filePath(QStringLiteral("bak"));
    QVERIFY(QDir().mkpath(bak));
    {
        UserDb db(QDir::current().filePath(QStringLiteral("272350.db")));
        db.CreateUserTable();
        db.InsertUser(QStringLiteral("anna"), QStringLiteral("anna-pass"),
                      UserDb::JoinDirList({bak}));
    }
    QStringList messages;
    capturedMessages = &messages;
    // Installed before StartUp exists, so messages emitted while it is torn down are captured too.
    previousHandler = qInstallMessageHandler(CaptureMessage);
    int code = -1;
    bool loggedIn = false;
    {
        // The inner scope destroys StartUp before the handler is restored, so warnings from that
        // teardown are the ones checked below.
        StartUp startUp(WriteDeployment(QByteArray()));
        QTimer::singleShot(0, [&loggedIn] {
            // value(0) yields nullptr when no window exists; the lambda then returns and loggedIn
            // stays false.
            MainWindow *window = MainWindows().value(0);
            if (window == nullptr)
                return;
            // Log in as a user does: the log-in and its hide step each open
            // the database.
            for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
                if (edit->echoMode() == QLineEdit::Password)
                    edit->setText(QStringLiteral("anna-pass"));
            }
            for (QPushButton *button : window->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("登陆"))
                    button->click();
            }
            // Success is read from any label whose text ends with the greeting for anna.
            for (QLabel *label : window->findChildren<QLabel *>())
                loggedIn = loggedIn || label->text().endsWith(QStringLiteral("anna 登录成功！"));
            window->close();
        });
        code = startUp.Run();
    }
    qInstallMessageHandler(previousHandler);
    capturedMessages = nullptr;
    // The database file is removed before the checks, so a failing QCOMPARE, which returns early,
    // still leaves no file behind.
    QFile::remove(QDir::current().filePath(QStringLiteral("272350.db")));

    QCOMPARE(code, 0);
    QVERIFY(loggedIn);
    // Qt warns through removeDatabase when a connection is removed while still in use; any
    // captured message naming it fails the test.
    for (const QString &message : std::as_const(messages))
        QVERIFY2(!message.contains(QStringLiteral("removeDatabase")), qPrintable(message));
}

int main(int argc, char *argv[])
{
    // The sandbox is built before QApplication and, declared first, is destroyed after it; a
    // hand-written main is used instead of QTEST_MAIN for that order.
    ShellSandbox sandbox;
    QApplication app(argc, argv);
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
