/*
 * Checks SetUserInfoDlg, which edits one user's row in the user database by changing the password
 * and appending backup directories. init builds a fresh temporary database with two users and two
 * real backup folders and points the global userDbPath at it. It also records the first row's
 * stored password so that tests can tell whether the dialog rewrote it; cleanup deletes the
 * folder. Each test builds a dialog for a user and finds its widgets by grid cell through FormOf.
 * It answers message boxes and folder pickers through ModalAnswer, then checks both the dialog's
 * getters and the rows read back with UserRows.
 */
#include "modalanswer.h"
#include "platforminfo.h"
#include "setuserinfodlg.h"
#include "userdb.h"
#include "userrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// init points this at the temporary database before every test, so each test starts from the same
// two rows.
extern QString userDbPath;

namespace {
// Expected warning texts, compared exactly with what the dialog shows; a change to the dialog's
// wording must be copied here.
const QString MsgShort = QStringLiteral("密码不能 为空，且位数不能小于6");
const QString MsgLong = QStringLiteral("密码不能超过199个字节（一个汉字占2个字节），"
                                       "且不能含有无法保存的字符");
const QString MsgMismatch = QStringLiteral("密码与确认密码不符");
// Password stored for anna by init; newPassword checks that it no longer logs in after a change.
const QString OldPass = QStringLiteral("old-pass");
} // namespace

class TestSetUserInfoDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void construction();
    void userWithoutDirectories();
    void enablingRules_data();
    void enablingRules();
    void passwordRefusals_data();
    void passwordRefusals();
    void newPassword_data();
    void newPassword();
    void onlyDirectoriesAdded_data();
    void onlyDirectoriesAdded();
    void directoryChoiceChangesNothing_data();
    void directoryChoiceChangesNothing();
    void closingWithoutUpdating();

private:
    // Input widgets of the dialog, looked up by grid cell rather than by type, since the dialog
    // has two check boxes, two line edits and two buttons.
    struct Form
    {
        QCheckBox *passwdCheck;
        QCheckBox *dirCheck;
        QLineEdit *newPasswd;
        QLineEdit *confirm;
        QComboBox *dirs;
        QPushButton *selectDir;
        QPushButton *update;
    };
    static Form FormOf(SetUserInfoDlg &dlg);
    QString Dir(const QString &name) const { return m_tmp->filePath(name); }
    // Expected directory string for anna: each path followed by the separator, the last one
    // included, i.e. bak1, separator, bak2, separator.
    QString StoredDirs() const { return Dir("bak1") + "$%^&" + Dir("bak2") + "$%^&"; }

    // Recreated in init and deleted in cleanup, which removes the database and both backup folders
    // with it.
    QTemporaryDir *m_tmp = nullptr;
    // Anna's password column as written by InsertUser, used to prove that a refused or cancelled
    // update left it untouched.
    QString m_storedHash;
};

// qobject_cast yields nullptr where a cell holds a widget of another type, which construction
// checks for every field; the cell coordinates must follow the dialog's layout.
TestSetUserInfoDlg::Form TestSetUserInfoDlg::FormOf(SetUserInfoDlg &dlg)
{
    auto *grid = qobject_cast<QGridLayout *>(dlg.layout());
    auto at = [grid](int r, int c) { return grid->itemAtPosition(r, c)->widget(); };
    Form f{};
    f.passwdCheck = qobject_cast<QCheckBox *>(at(0, 0));
    f.dirCheck = qobject_cast<QCheckBox *>(at(0, 1));
    f.newPasswd = qobject_cast<QLineEdit *>(at(1, 1));
    f.confirm = qobject_cast<QLineEdit *>(at(2, 1));
    f.dirs = qobject_cast<QComboBox *>(at(3, 1));
    f.selectDir = qobject_cast<QPushButton *>(at(3, 3));
    f.update = qobject_cast<QPushButton *>(at(4, 3));
    return f;
}

void TestSetUserInfoDlg::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    userDbPath = m_tmp->filePath(QStringLiteral("272350.db"));
    QVERIFY(QDir().mkdir(Dir("bak1")));
    QVERIFY(QDir().mkdir(Dir("bak2")));
    {
        UserDb db(userDbPath);
        db.CreateUserTable();
        db.InsertUser(QStringLiteral("anna"), OldPass, StoredDirs());
        db.InsertUser(QStringLiteral("bob"), QStringLiteral("bob-pass"), QStringLiteral(""));
    }
    // rows[0] is taken as anna throughout, and onlyDirectoriesAdded expects bob in rows[1], so the
    // tests rely on Read keeping insertion order.
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows.size(), 2);
    m_storedHash = rows[0].passwd;
}

void TestSetUserInfoDlg::cleanup()
{
    delete m_tmp;
    m_tmp = nullptr;
}

// The dialog loads the user's row when built: its title ends with the user name, and GetDbDir
// returns the stored string unchanged. The combo lists the paths in stored order with the first
// selected, while nothing is updated and no password is held yet.
void TestSetUserInfoDlg::construction()
{
    QWidget parent;
    SetUserInfoDlg dlg(QStringLiteral("anna"), &parent);
    QCOMPARE(dlg.parentWidget(), &parent);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("用户信息修改_anna"));
    QVERIFY(!dlg.IsUpdated());
    QVERIFY(dlg.GetPasswd().isEmpty());
    QCOMPARE(dlg.GetDbDir(), StoredDirs());

    Form f = FormOf(dlg);
    QVERIFY(f.passwdCheck && f.dirCheck && f.newPasswd && f.confirm && f.dirs && f.selectDir &&
            f.update);
    QCOMPARE(f.passwdCheck->text(), QStringLiteral("修改密码"));
    QCOMPARE(f.dirCheck->text(), QStringLiteral("增加备份目录"));
    QVERIFY(!f.passwdCheck->isChecked());
    QVERIFY(!f.dirCheck->isChecked());
    QCOMPARE(f.newPasswd->echoMode(), QLineEdit::Password);
    QCOMPARE(f.confirm->echoMode(), QLineEdit::Password);
    QVERIFY(!f.newPasswd->isEnabled());
    QVERIFY(!f.confirm->isEnabled());
    QCOMPARE(f.selectDir->text(), QStringLiteral("目录选择"));
    QCOMPARE(f.update->text(), QStringLiteral("更新"));
    QVERIFY(!f.selectDir->isEnabled());
    QVERIFY(!f.update->isEnabled());
    QVERIFY(f.dirs->isEnabled());
    QCOMPARE(f.dirs->count(), 2);
    QCOMPARE(f.dirs->itemText(0), Dir("bak1"));
    QCOMPARE(f.dirs->itemText(1), Dir("bak2"));
    QCOMPARE(f.dirs->currentIndex(), 0);

    auto *grid = qobject_cast<QGridLayout *>(dlg.layout());
    auto position = [grid](QWidget *w) {
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
        return QList<int>({r, c, rs, cs});
    };
    // The check boxes sit on row 0 and the password edits span columns 1 to 3. The directory combo
    // spans columns 1 and 2 beside the picker in column 3, and the update button stands alone in
    // column 3 of row 4.
    QCOMPARE(position(f.passwdCheck), QList<int>({0, 0, 1, 1}));
    QCOMPARE(position(f.dirCheck), QList<int>({0, 1, 1, 1}));
    QCOMPARE(position(f.newPasswd), QList<int>({1, 1, 1, 3}));
    QCOMPARE(position(f.confirm), QList<int>({2, 1, 1, 3}));
    QCOMPARE(position(f.dirs), QList<int>({3, 1, 1, 2}));
    QCOMPARE(position(f.selectDir), QList<int>({3, 3, 1, 1}));
    QCOMPARE(position(f.update), QList<int>({4, 3, 1, 1}));
    QCOMPARE(qobject_cast<QLabel *>(grid->itemAtPosition(1, 0)->widget())->text(),
             QStringLiteral(" 新 密 码"));
    QCOMPARE(qobject_cast<QLabel *>(grid->itemAtPosition(2, 0)->widget())->text(),
             QStringLiteral("确认密码"));
    QCOMPARE(qobject_cast<QLabel *>(grid->itemAtPosition(3, 0)->widget())->text(),
             QStringLiteral("备份目录"));
}

// An empty stored directory string yields no combo entries at all, not one empty entry.
void TestSetUserInfoDlg::userWithoutDirectories()
{
    SetUserInfoDlg dlg(QStringLiteral("bob"), nullptr);
    QCOMPARE(FormOf(dlg).dirs->count(), 0);
    QVERIFY(dlg.GetDbDir().isEmpty());
}

void TestSetUserInfoDlg::enablingRules_data()
{
    // Clicks on the two boxes: P "修改密码", D "增加备份目录".
    QTest::addColumn<QString>("clicks");
    // Every one- and two-click sequence plus some longer ones, so each box is ticked and unticked
    // in either order.
    for (const char *seq : {"P", "D", "PP", "DD", "PD", "DP", "PDP", "PDD", "DPD", "DPP", "PDPD",
                            "PDDP", "DPPD", "DPDP", "PPDD", "DDPP"})
        QTest::newRow(seq) << QString::fromLatin1(seq);
}

void TestSetUserInfoDlg::enablingRules()
{
    QFETCH(QString, clicks);
    SetUserInfoDlg dlg(QStringLiteral("anna"), nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    // After each click the enabling must follow from the two boxes alone. For "PD", the first
    // click enables the update button and both password edits, and the second also enables the
    // picker; the combo stays enabled throughout.
    for (const QChar c : clicks) {
        (c == QLatin1Char('P') ? f.passwdCheck : f.dirCheck)->click();
        const bool p = f.passwdCheck->isChecked();
        const bool d = f.dirCheck->isChecked();
        QCOMPARE(f.update->isEnabled(), p || d);
        QCOMPARE(f.selectDir->isEnabled(), d);
        QCOMPARE(f.newPasswd->isEnabled(), p);
        QCOMPARE(f.confirm->isEnabled(), p);
        QVERIFY(f.dirs->isEnabled());
    }
}

// Worked limits: 5 characters is under the six-character minimum. 200 ASCII bytes, or 100 Chinese
// characters at two bytes each, is one over the 199-byte maximum. A character with no GBK form
// gets the same long-password message, and a confirmation differing only in case counts as a
// mismatch.
void TestSetUserInfoDlg::passwordRefusals_data()
{
    QTest::addColumn<QString>("newPasswd");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << QString() << MsgShort;
    QTest::newRow("five characters") << "abcde"
                                     << "abcde" << MsgShort;
    QTest::newRow("200 bytes") << QString(200, QLatin1Char('p')) << QString(200, QLatin1Char('p'))
                               << MsgLong;
    QTest::newRow("100 chinese") << QString(100, QChar(0x5bc6)) << QString(100, QChar(0x5bc6))
                                 << MsgLong;
    QTest::newRow("without gbk form")
        << QStringLiteral("abcdef\U0001F600") << QStringLiteral("abcdef\U0001F600") << MsgLong;
    QTest::newRow("confirmation in other case") << "abcdefg"
                                                << "ABCDEFG" << MsgMismatch;
}

void TestSetUserInfoDlg::passwordRefusals()
{
    QFETCH(QString, newPasswd);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    SetUserInfoDlg dlg(QStringLiteral("anna"), nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    // Ticking the password box enables the update button; QPushButton::click does nothing on a
    // disabled button.
    f.passwdCheck->click();
    f.newPasswd->setText(newPasswd);
    f.confirm->setText(confirm);

    // Armed before the click so that the warning is recorded rather than left waiting for an
    // answer.
    ModalAnswer::Box box;
    ModalAnswer::NextBox(&box);
    f.update->click();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(dlg.isVisible());
    QVERIFY(!dlg.IsUpdated());
    QVERIFY(dlg.GetPasswd().isEmpty());
    // Which field is cleared and focused depends on the refusal: a mismatch empties the
    // confirmation, and every other refusal empties the new password and leaves the confirmation
    // as typed.
    if (message == MsgMismatch) {
        QCOMPARE(f.newPasswd->text(), newPasswd);
        QVERIFY(f.confirm->text().isEmpty());
        QCOMPARE(dlg.focusWidget(), f.confirm);
    } else {
        QVERIFY(f.newPasswd->text().isEmpty());
        QCOMPARE(f.confirm->text(), confirm);
        QCOMPARE(dlg.focusWidget(), f.newPasswd);
    }
    // A refusal writes nothing to the database.
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows[0].passwd, m_storedHash);
    QCOMPARE(rows[0].dbDir, StoredDirs());
}

void TestSetUserInfoDlg::newPassword_data()
{
    QTest::addColumn<QString>("newPasswd");
    QTest::newRow("exactly 6") << "abcdef";
    QTest::newRow("199 bytes") << QString(199, QLatin1Char('p'));
    QTest::newRow("chinese") << QStringLiteral("新的密码很长");
}

void TestSetUserInfoDlg::newPassword()
{
    QFETCH(QString, newPasswd);
    SetUserInfoDlg dlg(QStringLiteral("anna"), nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    f.passwdCheck->click();
    f.newPasswd->setText(newPasswd);
    f.confirm->setText(newPasswd);
    // A matching password within the limits closes the dialog as updated; GetPasswd returns the
    // plain text and the directories stay as stored.
    f.update->click();

    QVERIFY(dlg.IsUpdated());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.GetPasswd(), newPasswd);
    QCOMPARE(dlg.GetDbDir(), StoredDirs());

    // The row holds a hash, not the password text, so the new value is confirmed through
    // CheckLogin, which returns 0 for the new password and -2 for the old one.
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QVERIFY(UserRows::IsHash(rows[0].passwd));
    QVERIFY(rows[0].passwd != m_storedHash);
    QVERIFY(!rows[0].passwd.contains(newPasswd));
    QCOMPARE(rows[0].dbDir, StoredDirs());
    QString dbDir;
    UserDb db(userDbPath);
    QCOMPARE(db.CheckLogin(QStringLiteral("anna"), newPasswd, dbDir), 0);
    QCOMPARE(db.CheckLogin(QStringLiteral("anna"), OldPass, dbDir), -2);
}

// Cases: only the directory box ticked; the box unticked after picking, with a password then set;
// a bad password typed and unticked before the directory is added.
void TestSetUserInfoDlg::onlyDirectoriesAdded_data()
{
    QTest::addColumn<bool>("untickAfterAdding");
    QTest::addColumn<bool>("passwordTypedButUnticked");
    QTest::newRow("box stays ticked") << false << false;
    QTest::newRow("box unticked after adding") << true << false;
    QTest::newRow("password typed, then unticked") << false << true;
}

void TestSetUserInfoDlg::onlyDirectoriesAdded()
{
    QFETCH(bool, untickAfterAdding);
    QFETCH(bool, passwordTypedButUnticked);
    SetUserInfoDlg dlg(QStringLiteral("anna"), nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    // A short, mismatched password is typed and then unticked; the later update must ignore it.
    if (passwordTypedButUnticked) {
        f.passwdCheck->click();
        f.newPasswd->setText(QStringLiteral("abc"));
        f.confirm->setText(QStringLiteral("xyz"));
        f.passwdCheck->click();
    }
    f.dirCheck->click();

    // The chosen folder disappears before the dialog gets it: it is created at once.
    const QString added = Dir("new");
    QVERIFY(QDir().mkdir(added));
    // seen records the caption, start folder and directories-only flag that the picker was opened
    // with, and the callback does the removing.
    ModalAnswer::DirDialog seen;
    ModalAnswer::NextDirectory(added, &seen, [added] { QDir(added).removeRecursively(); });
    f.selectDir->click();
    QVERIFY(seen.seen);
    QCOMPARE(seen.caption, QStringLiteral("选择或新建备份目录"));
    QCOMPARE(seen.startDir, QDir(Platform::DialogStartDir()).absolutePath());
    QVERIFY(seen.dirsOnly);
    // The dialog creates the chosen folder again, then appends it to the combo and selects it.
    QVERIFY(QFileInfo(added).isDir());
    QCOMPARE(f.dirs->count(), 3);
    QCOMPARE(f.dirs->currentText(), added);

    // Unticking the directory box after a pick keeps the new entry; with both boxes clear the
    // update button is off until the password box is ticked again.
    if (untickAfterAdding) {
        f.dirCheck->click();
        QVERIFY(!f.update->isEnabled());
        QCOMPARE(f.dirs->count(), 3);
        f.passwdCheck->click();
        f.newPasswd->setText(QStringLiteral("again-new"));
        f.confirm->setText(QStringLiteral("again-new"));
    }
    f.update->click();

    // The new folder is appended after the stored ones with its own trailing separator, whichever
    // box is ticked at update time; only anna's row changes, and bob's stays empty.
    QVERIFY(dlg.IsUpdated());
    QCOMPARE(dlg.GetDbDir(), StoredDirs() + added + "$%^&");
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows[0].dbDir, StoredDirs() + added + "$%^&");
    if (untickAfterAdding) {
        QCOMPARE(dlg.GetPasswd(), QStringLiteral("again-new"));
    } else {
        QVERIFY(dlg.GetPasswd().isEmpty());
        QCOMPARE(rows[0].passwd, m_storedHash);
    }
    QCOMPARE(rows[1].name, QStringLiteral("bob"));
    QVERIFY(rows[1].dbDir.isEmpty());
}

// A cancelled picker returns an empty string and is ignored without a box; the file-system root is
// refused with an information box.
void TestSetUserInfoDlg::directoryChoiceChangesNothing_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("cancelled") << QString();
    QTest::newRow("file-system root") << QStringLiteral("/");
}

void TestSetUserInfoDlg::directoryChoiceChangesNothing()
{
    QFETCH(QString, choice);
    SetUserInfoDlg dlg(QStringLiteral("anna"), nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    f.dirCheck->click();
    ModalAnswer::Box box;
    ModalAnswer::NextDirectory(choice);
    // A box is armed only for the root case, since a cancel raises none.
    if (!choice.isEmpty())
        ModalAnswer::NextBox(&box);
    f.selectDir->click();
    if (!choice.isEmpty()) {
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, QStringLiteral("根目录不能用作备份目录，建议新建目录"));
        QCOMPARE(box.icon, QMessageBox::Information);
    }
    // Neither case adds a combo entry or changes the directory string.
    QCOMPARE(f.dirs->count(), 2);
    QCOMPARE(dlg.GetDbDir(), StoredDirs());
}

// Escape discards a valid, confirmed password: the dialog hides without updating, and the row
// keeps its old hash and directories.
void TestSetUserInfoDlg::closingWithoutUpdating()
{
    SetUserInfoDlg dlg(QStringLiteral("anna"), nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    f.passwdCheck->click();
    f.newPasswd->setText(QStringLiteral("abcdefgh"));
    f.confirm->setText(QStringLiteral("abcdefgh"));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.IsUpdated());
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows[0].passwd, m_storedHash);
    QCOMPARE(rows[0].dbDir, StoredDirs());
}

QTEST_MAIN(TestSetUserInfoDlg)
#include "tst_setuserinfodlg.moc"
