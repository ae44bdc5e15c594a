/*
 * Drives VorlSourceDlg's log-in and user-setting flows end to end, against a user database written
 * through UserDb and backup folders made under a temporary directory. Each test starts from init,
 * which removes 272350.db from the working directory and rebuilds the dialog. Tests then seed
 * users with AddUser and call ReloadWidget so the new dialog reads them. LogIn and DragRefused
 * capture the message box raised by a click or a mouse move through ModalAnswer.
 * Next<RegisterExtDlg> and Next<SetUserInfoDlg> script the set-up dialogs by grid position, and
 * results are checked on the dialog's members and on rows read with UserRows.
 */
#include "enfileinfoview.h"
#include "fileinfoview.h"
#include "modalanswer.h"
#include "registerextdlg.h"
#include "setuserinfodlg.h"
#include "shellsandbox.h"
#include "userdb.h"
#include "userrows.h"
#include "vorlsourcedlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Status text of the dialog while nobody is logged in; tests compare the label with it after
// refused log-ins and after registration.
const QString LoggedOut = QStringLiteral("\t\t\t请登录用户.......");

// How a log-in is refused, and the warning that says so.
enum class Refusal { NoSuchUser, PasswordDiffers };

// Maps each Refusal to the warning refusedLogIn expects in the box: NoSuchUser gives 无此用户, the
// other value gives 密码不符.
QString WarningFor(Refusal refusal)
{
    return refusal == Refusal::NoSuchUser ? QStringLiteral("无此用户") : QStringLiteral("密码不符");
}
} // namespace

// Test class run by QTest::qExec in main; init and cleanup wrap every slot, so each slot gets a
// fresh temporary directory and a fresh dialog.
class TestVorlSourceDlgLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noDatabaseFile();
    void refusedLogIn_data();
    void refusedLogIn();
    void success();
    void secondUserAfterFirst();
    void failedLogInKeepsEarlierOne_data();
    void failedLogInKeepsEarlierOne();

    void setUpClosedWithoutSaving();
    void setUpStoresUserAndReloadsCombo();
    void settingsClosedChangesNothing();
    void settingsAddDirectoryOnly();
    void settingsNewPassword();

private:
    // Creates path with any missing parents and returns its absolute form, the form the tests
    // compare against the backup combo and m_backupDir.
    QString MakeDir(const QString &path);
    // Appends one user row to the database at userDbPath, calling CreateUserTable first so the
    // first call on a fresh database also has a table; dirs are stored as one value built by
    // UserDb::JoinDirList.
    void AddUser(const QString &name, const QString &passwd, const QStringList &dirs);
    // Destroys the old dialog before building the new one, so the new constructor reads the users
    // just added; tests call it after AddUser so the combo lists them.
    void ReloadWidget();
    // Chooses `user` in the user combo (adding it when missing), types the
    // password and presses "登陆"; returns the warning shown, if any.
    ModalAnswer::Box LogIn(const QString &user, const QString &passwd);
    // Whether both lists start drags: a move over a list shows "请登录....."
    // while nobody is logged in.
    bool DragRefused(QAbstractItemView *view);
    // Texts of the backup combo, in order.
    QStringList BackupItems() const;

    // Root for per-test backup folders, reset in cleanup only after the dialog is gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Dialog under test, replaced by each ReloadWidget.
    std::unique_ptr<VorlSourceDlg> m_dlg;
};

QString TestVorlSourceDlgLogin::MakeDir(const QString &path)
{
    QDir().mkpath(path);
    return QDir(path).absolutePath();
}

void TestVorlSourceDlgLogin::AddUser(const QString &name, const QString &passwd,
                                     const QStringList &dirs)
{
    UserDb db(userDbPath);
    db.CreateUserTable();
    db.InsertUser(name, passwd, UserDb::JoinDirList(dirs));
}

void TestVorlSourceDlgLogin::ReloadWidget()
{
    m_dlg.reset();
    m_dlg = std::make_unique<VorlSourceDlg>();
    m_dlg->show();
}

ModalAnswer::Box TestVorlSourceDlgLogin::LogIn(const QString &user, const QString &passwd)
{
    // Adding an unknown name lets the "unknown user" rows reach the database check, which a combo
    // without that name could not select.
    if (m_dlg->m_userCombo->findText(user) < 0)
        m_dlg->m_userCombo->addItem(user);
    m_dlg->m_userCombo->setCurrentIndex(m_dlg->m_userCombo->findText(user));
    m_dlg->m_pwdEdit->setText(passwd);
    ModalAnswer::Box box;
    // The capture is set up before the click because the box appears inside the click.
    ModalAnswer::NextBox(&box);
    m_dlg->m_loginBtn->click();
    // box.seen stays false when the click shows nothing, which the tests read as a successful
    // log-in.
    ModalAnswer::StopAll();
    return box;
}

bool TestVorlSourceDlgLogin::DragRefused(QAbstractItemView *view)
{
    ModalAnswer::Box box;
    ModalAnswer::NextBox(&box);
    // A move without a button reaches no view that does not track the mouse.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), view->viewport()->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so any refusal box has appeared by the time StopAll runs.
    QApplication::sendEvent(view->viewport(), &move);
    ModalAnswer::StopAll();
    // Any other box, or no box, counts as not refused.
    return box.seen && box.text == QStringLiteral("请登录.....");
}

QStringList TestVorlSourceDlgLogin::BackupItems() const
{
    QStringList items;
    for (int i = 0; i < m_dlg->m_backupCombo->count(); ++i)
        items << m_dlg->m_backupCombo->itemText(i);
    return items;
}

void TestVorlSourceDlgLogin::init()
{
    // A new QTemporaryDir per test gives MakeDir paths that no earlier test created.
    m_dir = std::make_unique<QTemporaryDir>();
    // Removed before ReloadWidget so no file from an earlier run is there when the dialog is
    // built.
    QFile::remove(QDir::current().filePath(QStringLiteral("272350.db")));
    ReloadWidget();
}

void TestVorlSourceDlgLogin::cleanup()
{
    // The dialog is destroyed first, before the file and the temporary folders it may still show
    // are removed.
    m_dlg.reset();
    QFile::remove(QDir::current().filePath(QStringLiteral("272350.db")));
    m_dir.reset();
}

void TestVorlSourceDlgLogin::noDatabaseFile()
{
    // Relies on init having left no database; the user combo is then empty.
    QVERIFY(!QFile::exists(userDbPath));
    QCOMPARE(m_dlg->m_userCombo->count(), 0);
    const QStringList backupBefore = BackupItems();

    // With no user selected, the click is refused as an unknown user.
    m_dlg->m_pwdEdit->setText(QStringLiteral("abcdef"));
    ModalAnswer::Box box;
    ModalAnswer::NextBox(&box);
    m_dlg->m_loginBtn->click();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, QStringLiteral("无此用户"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The log-in opened the database, which leaves an empty file behind.
    QVERIFY(QFile::exists(userDbPath));
    QCOMPARE(QFileInfo(userDbPath).size(), qint64(0));
    // The empty file holds no user table.
    QVERIFY(!UserRows::HasUserTable(userDbPath));
    QVERIFY(!m_dlg->m_bLoggedIn);
    QCOMPARE(m_dlg->m_statusLabel->text(), LoggedOut);
    // An unknown user keeps the typed password, unlike a password mismatch.
    QCOMPARE(m_dlg->m_pwdEdit->text(), QStringLiteral("abcdef"));
    QCOMPARE(BackupItems(), backupBefore);
}

void TestVorlSourceDlgLogin::refusedLogIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("passwd");
    QTest::addColumn<Refusal>("refusal");
    // anna is the only stored user; a password differing only in case, or an empty one, is refused
    // as a mismatch.
    QTest::newRow("unknown user") << "ghost"
                                  << "anna-pass" << Refusal::NoSuchUser;
    QTest::newRow("wrong password") << "anna"
                                    << "bob-pass" << Refusal::PasswordDiffers;
    QTest::newRow("password in other case") << "anna"
                                            << "ANNA-PASS" << Refusal::PasswordDiffers;
    QTest::newRow("empty password") << "anna"
                                    << "" << Refusal::PasswordDiffers;
}

void TestVorlSourceDlgLogin::refusedLogIn()
{
    QFETCH(QString, user);
    QFETCH(QString, passwd);
    QFETCH(Refusal, refusal);
    // Seeds anna in a fresh database, then rebuilds the dialog so its combo lists her.
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"),
            {MakeDir(m_dir->filePath(QStringLiteral("a1")))});
    ReloadWidget();
    const QStringList backupBefore = BackupItems();
    const QString backupDirBefore = m_dlg->m_backupDir;

    const ModalAnswer::Box box = LogIn(user, passwd);

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, WarningFor(refusal));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // A mismatch clears the password field and focuses it for retyping; an unknown user leaves the
    // text as typed.
    if (refusal == Refusal::PasswordDiffers) {
        QVERIFY(m_dlg->m_pwdEdit->text().isEmpty());
        QCOMPARE(m_dlg->focusWidget(), m_dlg->m_pwdEdit);
    } else {
        QCOMPARE(m_dlg->m_pwdEdit->text(), passwd);
    }
    QVERIFY(!m_dlg->m_bLoggedIn);
    QVERIFY(m_dlg->m_userName.isEmpty());
    QVERIFY(m_dlg->m_passwd.isEmpty());
    QCOMPARE(m_dlg->m_statusLabel->text(), LoggedOut);
    QCOMPARE(BackupItems(), backupBefore);
    QCOMPARE(m_dlg->m_backupDir, backupDirBefore);
    // Both lists still refuse drags after a refused log-in.
    QVERIFY(DragRefused(m_dlg->m_fileView));
    QVERIFY(DragRefused(m_dlg->m_enFileView));
}

void TestVorlSourceDlgLogin::success()
{
    // bak1 is an entry of the folder the local list shows (home), bak2 is not.
    const QString bak1 = MakeDir(QDir::homePath() + QStringLiteral("/bak1"));
    const QString bak2 = MakeDir(m_dir->filePath(QStringLiteral("elsewhere/bak2")));
    // photos gives bak1 a sibling in the home folder, so the row check below sees both a hidden
    // row and a shown one.
    MakeDir(QDir::homePath() + QStringLiteral("/photos"));
    // Creates an empty old.ENC in bak1; the temporary QFile closes it at the end of the statement.
    QFile(bak1 + QStringLiteral("/old.ENC")).open(QIODevice::WriteOnly);
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {bak1, bak2});
    ReloadWidget();
    // After reload the combo selects anna, the one stored user.
    QCOMPARE(m_dlg->m_userCombo->currentText(), QStringLiteral("anna"));
    QVERIFY(DragRefused(m_dlg->m_fileView));

    const ModalAnswer::Box box = LogIn(QStringLiteral("anna"), QStringLiteral("anna-pass"));
    QVERIFY(!box.seen);

    // The backup combo lists the user's directories in stored order; the first, bak1, becomes
    // m_backupDir and the root of m_enFileView.
    QCOMPARE(BackupItems(), QStringList({bak1, bak2}));
    QCOMPARE(m_dlg->m_backupCombo->currentIndex(), 0);
    QCOMPARE(m_dlg->m_backupDir, bak1);
    QFileSystemModel *enModel = m_dlg->m_enFileView->GetModel();
    QCOMPARE(enModel->filePath(m_dlg->m_enFileView->rootIndex()), bak1);
    QCOMPARE(m_dlg->m_statusLabel->text(), QStringLiteral("\t\tanna 登录成功！"));
    // The password field is cleared, while GetLoginPasswd still returns what was typed.
    QVERIFY(m_dlg->m_pwdEdit->text().isEmpty());
    QVERIFY(m_dlg->m_bLoggedIn);
    QCOMPARE(m_dlg->GetLoginUser(), QStringLiteral("anna"));
    QCOMPARE(m_dlg->GetLoginPasswd(), QStringLiteral("anna-pass"));
    QVERIFY(!DragRefused(m_dlg->m_fileView));
    QVERIFY(!DragRefused(m_dlg->m_enFileView));

    // The local list shows its folder again, without the backup directory.
    const QModelIndex root = m_dlg->m_fileView->rootIndex();
    QCOMPARE(m_dlg->m_fileModel->filePath(root), m_dlg->m_curDir);
    // QFileSystemModel fills rows asynchronously, so the test waits up to 10 s until bak1 sits
    // under the root and at least three rows exist.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_dlg->m_fileModel->index(bak1, 0).parent() == root &&
                   m_dlg->m_fileModel->rowCount(root) >= 3;
        },
        10000));
    for (int row = 0; row < m_dlg->m_fileModel->rowCount(root); ++row) {
        const QString name = m_dlg->m_fileModel->fileName(m_dlg->m_fileModel->index(row, 0, root));
        // Only the row named bak1 is hidden: the current backup directory is left out of the local
        // list, while photos and the other entries stay visible.
        QCOMPARE(m_dlg->m_fileView->isRowHidden(row), name == QStringLiteral("bak1"));
    }
}

void TestVorlSourceDlgLogin::secondUserAfterFirst()
{
    const QString a1 = MakeDir(m_dir->filePath(QStringLiteral("a1")));
    const QString b1 = MakeDir(m_dir->filePath(QStringLiteral("b1")));
    const QString b2 = MakeDir(m_dir->filePath(QStringLiteral("b2")));
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {a1});
    AddUser(QStringLiteral("bob"), QStringLiteral("bob-pass"), {b1, b2});
    ReloadWidget();

    // Logging in as bob while anna is logged in replaces her backup list, backup directory and
    // credentials with his.
    QVERIFY(!LogIn(QStringLiteral("anna"), QStringLiteral("anna-pass")).seen);
    QCOMPARE(BackupItems(), QStringList({a1}));
    QVERIFY(!LogIn(QStringLiteral("bob"), QStringLiteral("bob-pass")).seen);

    QCOMPARE(BackupItems(), QStringList({b1, b2}));
    QCOMPARE(m_dlg->m_backupDir, b1);
    QCOMPARE(m_dlg->m_enFileView->GetModel()->filePath(m_dlg->m_enFileView->rootIndex()), b1);
    QCOMPARE(m_dlg->m_statusLabel->text(), QStringLiteral("\t\tbob 登录成功！"));
    QCOMPARE(m_dlg->GetLoginUser(), QStringLiteral("bob"));
    QCOMPARE(m_dlg->GetLoginPasswd(), QStringLiteral("bob-pass"));
    QVERIFY(!DragRefused(m_dlg->m_fileView));
}

void TestVorlSourceDlgLogin::failedLogInKeepsEarlierOne_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("passwd");
    QTest::newRow("unknown user") << "ghost"
                                  << "whatever";
    QTest::newRow("wrong password of another user") << "bob"
                                                    << "anna-pass";
    QTest::newRow("wrong password of the same user") << "anna"
                                                     << "wrong-pass";
}

void TestVorlSourceDlgLogin::failedLogInKeepsEarlierOne()
{
    QFETCH(QString, user);
    QFETCH(QString, passwd);
    const QString a1 = MakeDir(m_dir->filePath(QStringLiteral("a1")));
    const QString b1 = MakeDir(m_dir->filePath(QStringLiteral("b1")));
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {a1});
    AddUser(QStringLiteral("bob"), QStringLiteral("bob-pass"), {b1});
    ReloadWidget();
    QVERIFY(!LogIn(QStringLiteral("anna"), QStringLiteral("anna-pass")).seen);

    // The refusal shows a box, yet anna's session, backup list and drag permission stay as they
    // were.
    QVERIFY(LogIn(user, passwd).seen);

    QVERIFY(m_dlg->m_bLoggedIn);
    QCOMPARE(m_dlg->GetLoginUser(), QStringLiteral("anna"));
    QCOMPARE(m_dlg->GetLoginPasswd(), QStringLiteral("anna-pass"));
    QCOMPARE(m_dlg->m_statusLabel->text(), QStringLiteral("\t\tanna 登录成功！"));
    QCOMPARE(BackupItems(), QStringList({a1}));
    QCOMPARE(m_dlg->m_backupDir, a1);
    QVERIFY(!DragRefused(m_dlg->m_fileView));
}

void TestVorlSourceDlgLogin::setUpClosedWithoutSaving()
{
    bool seen = false;
    // The lambda handles the next RegisterExtDlg shown; with nobody logged in, m_userSetBtn opens
    // that dialog.
    ModalAnswer::Next<RegisterExtDlg>([&seen](RegisterExtDlg *dlg) {
        seen = true;
        dlg->reject();
    });
    m_dlg->m_userSetBtn->click();
    QVERIFY(seen);
    QCOMPARE(m_dlg->m_userCombo->count(), 0);
    // Rejecting stores nothing, so no database file appears.
    QVERIFY(!QFile::exists(userDbPath));
    QCOMPARE(m_dlg->m_statusLabel->text(), LoggedOut);
    // The rejected dialog leaves no RegisterExtDlg child behind.
    QVERIFY(m_dlg->findChildren<RegisterExtDlg *>().isEmpty());
}

void TestVorlSourceDlgLogin::setUpStoresUserAndReloadsCombo()
{
    const QString a1 = MakeDir(m_dir->filePath(QStringLiteral("a1")));
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {a1});
    ReloadWidget();
    const QString c1 = MakeDir(m_dir->filePath(QStringLiteral("c1")));

    bool seen = false;
    ModalAnswer::Next<RegisterExtDlg>([&seen, c1](RegisterExtDlg *dlg) {
        seen = true;
        // Widgets are reached by grid position in a child widget's layout: line edits in column 1
        // of rows 0 to 2, buttons in column 2 of rows 3 and 4.
        auto *grid = qobject_cast<QGridLayout *>(dlg->findChild<QWidget *>()->layout());
        auto edit = [grid](int row) {
            return qobject_cast<QLineEdit *>(grid->itemAtPosition(row, 1)->widget());
        };
        edit(0)->setText(QStringLiteral("carl"));
        edit(1)->setText(QStringLiteral("carl-pass"));
        edit(2)->setText(QStringLiteral("carl-pass"));
        // The directory answer is queued before the row 3 button is clicked, so c1 is the
        // directory that click receives; the row 4 button then completes the registration.
        ModalAnswer::NextDirectory(c1);
        qobject_cast<QPushButton *>(grid->itemAtPosition(3, 2)->widget())->click();
        qobject_cast<QPushButton *>(grid->itemAtPosition(4, 2)->widget())->click();
    });
    m_dlg->m_userSetBtn->click();

    QVERIFY(seen);
    // carl is appended after anna, the selection stays on anna, and registering logs nobody in.
    QCOMPARE(m_dlg->m_userCombo->count(), 2);
    QCOMPARE(m_dlg->m_userCombo->itemText(0), QStringLiteral("anna"));
    QCOMPARE(m_dlg->m_userCombo->itemText(1), QStringLiteral("carl"));
    QCOMPARE(m_dlg->m_userCombo->currentIndex(), 0);
    QCOMPARE(m_dlg->m_userSetBtn->text(), QStringLiteral("用户设置"));
    QCOMPARE(m_dlg->m_statusLabel->text(), LoggedOut);
    QVERIFY(!m_dlg->m_bLoggedIn);
    QVERIFY(m_dlg->findChildren<RegisterExtDlg *>().isEmpty());

    // carl can then log in, with c1 as his only backup directory.
    QVERIFY(!LogIn(QStringLiteral("carl"), QStringLiteral("carl-pass")).seen);
    QCOMPARE(BackupItems(), QStringList({c1}));
}

void TestVorlSourceDlgLogin::settingsClosedChangesNothing()
{
    const QString a1 = MakeDir(m_dir->filePath(QStringLiteral("a1")));
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {a1});
    ReloadWidget();
    QVERIFY(!LogIn(QStringLiteral("anna"), QStringLiteral("anna-pass")).seen);

    QString title;
    // Once someone is logged in, the same button opens SetUserInfoDlg, titled with that user's
    // name; rejecting it keeps the password and the backup list.
    ModalAnswer::Next<SetUserInfoDlg>([&title](SetUserInfoDlg *dlg) {
        title = dlg->windowTitle();
        dlg->reject();
    });
    m_dlg->m_userSetBtn->click();
    QCOMPARE(title, QStringLiteral("用户信息修改_anna"));
    QCOMPARE(m_dlg->GetLoginPasswd(), QStringLiteral("anna-pass"));
    QCOMPARE(BackupItems(), QStringList({a1}));
}

void TestVorlSourceDlgLogin::settingsAddDirectoryOnly()
{
    const QString a1 = MakeDir(m_dir->filePath(QStringLiteral("a1")));
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {a1});
    ReloadWidget();
    QVERIFY(!LogIn(QStringLiteral("anna"), QStringLiteral("anna-pass")).seen);
    // The stored password value is kept to prove that adding a directory leaves it unchanged.
    const QString hashBefore = UserRows::Read(userDbPath).value(0).passwd;
    const QString a2 = MakeDir(m_dir->filePath(QStringLiteral("a2")));

    ModalAnswer::Next<SetUserInfoDlg>([a2](SetUserInfoDlg *dlg) {
        auto *grid = qobject_cast<QGridLayout *>(dlg->layout());
        // The checkbox at row 0, column 1 selects the directory change; a2 is queued before the
        // row 3, column 3 button asks for a directory, and row 4, column 3 saves.
        qobject_cast<QCheckBox *>(grid->itemAtPosition(0, 1)->widget())->click();
        ModalAnswer::NextDirectory(a2);
        qobject_cast<QPushButton *>(grid->itemAtPosition(3, 3)->widget())->click();
        qobject_cast<QPushButton *>(grid->itemAtPosition(4, 3)->widget())->click();
    });
    m_dlg->m_userSetBtn->click();

    QCOMPARE(m_dlg->GetLoginPasswd(), QStringLiteral("anna-pass"));
    QCOMPARE(BackupItems(), QStringList({a1, a2}));
    // m_backupDir stays on the first directory after the list grows.
    QCOMPARE(m_dlg->m_backupDir, a1);
    const UserRows::Row row = UserRows::Read(userDbPath).value(0);
    QCOMPARE(row.passwd, hashBefore);
    // The row's dbDir holds both directories, joined in order as AddUser would join them.
    QCOMPARE(row.dbDir, UserDb::JoinDirList({a1, a2}));
}

void TestVorlSourceDlgLogin::settingsNewPassword()
{
    const QString a1 = MakeDir(m_dir->filePath(QStringLiteral("a1")));
    AddUser(QStringLiteral("anna"), QStringLiteral("anna-pass"), {a1});
    ReloadWidget();
    QVERIFY(!LogIn(QStringLiteral("anna"), QStringLiteral("anna-pass")).seen);

    ModalAnswer::Next<SetUserInfoDlg>([](SetUserInfoDlg *dlg) {
        auto *grid = qobject_cast<QGridLayout *>(dlg->layout());
        // The checkbox at row 0, column 0 selects the password change entered twice in rows 1 and
        // 2; the button at row 4, column 3 saves.
        qobject_cast<QCheckBox *>(grid->itemAtPosition(0, 0)->widget())->click();
        qobject_cast<QLineEdit *>(grid->itemAtPosition(1, 1)->widget())->setText("new-secret");
        qobject_cast<QLineEdit *>(grid->itemAtPosition(2, 1)->widget())->setText("new-secret");
        qobject_cast<QPushButton *>(grid->itemAtPosition(4, 3)->widget())->click();
    });
    m_dlg->m_userSetBtn->click();

    QCOMPARE(m_dlg->GetLoginPasswd(), QStringLiteral("new-secret"));
    QCOMPARE(BackupItems(), QStringList({a1}));
    const UserRows::Row row = UserRows::Read(userDbPath).value(0);
    // The stored value is a hash without the plain text in it, yet CheckLogin on the database,
    // given the new password, returns 0.
    QVERIFY(UserRows::IsHash(row.passwd));
    QVERIFY(!row.passwd.contains(QStringLiteral("new-secret")));
    QString dbDir;
    UserDb db(userDbPath);
    QCOMPARE(db.CheckLogin(QStringLiteral("anna"), QStringLiteral("new-secret"), dbDir), 0);
}

int main(int argc, char *argv[])
{
    // The sandbox is built before QApplication and lives until the test run returns.
    ShellSandbox sandbox;
    QApplication app(argc, argv);
    TestVorlSourceDlgLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vorlsourcedlglogin.moc"
