/*
 * Drives the user registration dialog through its own widgets and checks what it shows, what it
 * refuses and what it stores. init gives each test a fresh temporary directory and points the
 * global userDbPath into it, and cleanup deletes it, so every case starts without a database file.
 * FormOf locates the editors and buttons, Fill types into the editors, and ChooseDir queues an
 * answer for the next directory dialog through ModalAnswer before pressing the directory button.
 * Message boxes are handled the same way: a ModalAnswer::Box is registered before the click that
 * raises the box, and stored rows are then read back with UserRows.
 */
#include "modalanswer.h"
#include "platforminfo.h"
#include "registerextdlg.h"
#include "userdb.h"
#include "userrows.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Shared with the dialog code. init sets it inside the current test's temporary directory before
// any dialog is built.
extern QString userDbPath;

namespace {
// The expected warning texts are compared whole against what the dialog shows. This one covers
// three rows: an empty name, an empty password, and a password shorter than the six characters of
// ok6.
const QString MsgEmpty = QStringLiteral("用户名、密码不能为空，密码用于文件加密用，不能少于6位");
// Shown for a name of 40 bytes, whether that is 40 ASCII letters or 20 CJK characters at two bytes
// each, and for a name containing an emoji. The accepted rows show that 39 ASCII letters or 19 CJK
// characters (38 bytes) still pass.
const QString MsgNameLong = QStringLiteral("用户名不能超过39个字节（一个汉字占2个字节），"
                                           "且不能含有无法保存的字符");
// Same rule for the password, with a limit one byte below 200. 200 ASCII letters or 100 CJK
// characters are refused, while 199 ASCII letters are accepted.
const QString MsgPasswdLong = QStringLiteral("密码不能超过199个字节（一个汉字占2个字节），"
                                             "且不能含有无法保存的字符");
// The comparison is case-sensitive, so "abcdef" against "ABCDEF" gets this message.
const QString MsgMismatch = QStringLiteral("密码和确认密码不一致，请检查....");
// Expected both with and without a chosen directory, which shows the name check runs before the
// directory check.
const QString MsgExists = QStringLiteral("该用户已存在....");
const QString MsgNoDir = QStringLiteral("未设置备份目录....");
// Expected as an Information box, and only when the directory dialog returns "/".
const QString MsgRoot = QStringLiteral("根目录不能用作备份目录，建议新建目录");
} // namespace

class TestRegisterExtDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void construction();
    void refusals_data();
    void refusals();
    void acceptedLimits_data();
    void acceptedLimits();
    void firstUserCreatesDatabase();
    void directoryChoice_data();
    void directoryChoice();
    void sameDirectoryTwice();
    void closingWithoutSaving();

private:
    // These are pointers into the dialog's own child widgets, so they are valid only while the
    // dialog passed to FormOf is alive.
    struct Form
    {
        QLineEdit *user;
        QLineEdit *passwd;
        QLineEdit *confirm;
        QComboBox *dirs;
        QPushButton *selectDir;
        QPushButton *save;
    };
    static Form FormOf(RegisterExtDlg &dlg);
    static QPushButton *Button(QWidget &w, const QString &text);
    void ChooseDir(Form &f, const QString &path);
    void Fill(Form &f, const QString &user, const QString &passwd, const QString &confirm);

    QTemporaryDir *m_tmp = nullptr;
};

// Takes the dialog's first child widget as the form and reads the three editors and the directory
// combo from column 1 of grid rows 0 to 3. construction verifies that layout. The two buttons are
// found by caption instead, so a changed caption leaves them null.
TestRegisterExtDlg::Form TestRegisterExtDlg::FormOf(RegisterExtDlg &dlg)
{
    const QList<QLineEdit *> edits = dlg.findChildren<QLineEdit *>(Qt::FindChildrenRecursively);
    Form f{};
    // Edits in the order the grid shows them: name, password, confirmation.
    auto *grid = qobject_cast<QGridLayout *>(dlg.findChild<QWidget *>()->layout());
    f.user = qobject_cast<QLineEdit *>(grid->itemAtPosition(0, 1)->widget());
    f.passwd = qobject_cast<QLineEdit *>(grid->itemAtPosition(1, 1)->widget());
    f.confirm = qobject_cast<QLineEdit *>(grid->itemAtPosition(2, 1)->widget());
    f.dirs = qobject_cast<QComboBox *>(grid->itemAtPosition(3, 1)->widget());
    f.selectDir = Button(dlg, QStringLiteral("目录选择"));
    f.save = Button(dlg, QStringLiteral("保存"));
    Q_UNUSED(edits);
    return f;
}

// Searches children at any depth and returns the first push button whose text equals text exactly,
// or null if there is none.
QPushButton *TestRegisterExtDlg::Button(QWidget &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Queues path as the answer of the next directory dialog, then presses the button. The check fails
// when that press opened no directory dialog, for example if the button was disabled.
void TestRegisterExtDlg::ChooseDir(Form &f, const QString &path)
{
    ModalAnswer::DirDialog seen;
    ModalAnswer::NextDirectory(path, &seen);
    f.selectDir->click();
    QVERIFY(seen.seen);
}

void TestRegisterExtDlg::Fill(Form &f, const QString &user, const QString &passwd,
                              const QString &confirm)
{
    f.user->setText(user);
    f.passwd->setText(passwd);
    f.confirm->setText(confirm);
}

// The database file is only named here, not created, so tests can check whether and when the
// dialog creates it.
void TestRegisterExtDlg::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    userDbPath = m_tmp->filePath(QStringLiteral("272350.db"));
}

// Deleting the QTemporaryDir removes the whole directory, including any database and backup
// folders a test made.
void TestRegisterExtDlg::cleanup()
{
    delete m_tmp;
    m_tmp = nullptr;
}

// Building the dialog alone must write no file. The layout is fixed-size with spacing 10 and holds
// a single form widget, and every other widget sits in that widget's grid.
void TestRegisterExtDlg::construction()
{
    QWidget parent;
    RegisterExtDlg dlg(&parent);
    QCOMPARE(dlg.parentWidget(), &parent);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("用户设置"));
    QVERIFY(!dlg.IsSaved());
    QVERIFY(!QFile::exists(userDbPath));

    QCOMPARE(dlg.layout()->sizeConstraint(), QLayout::SetFixedSize);
    QCOMPARE(dlg.layout()->spacing(), 10);
    QCOMPARE(dlg.layout()->count(), 1);
    QWidget *form = dlg.layout()->itemAt(0)->widget();
    QVERIFY(form);
    auto *grid = qobject_cast<QGridLayout *>(form->layout());
    QVERIFY(grid);

    struct Cell
    {
        QString label;
        int row, col, rows, cols;
    };
    const QList<Cell> labels = {{QStringLiteral("用 户 名"), 0, 0, 1, 1},
                                {QStringLiteral("设置密码"), 1, 0, 1, 1},
                                {QStringLiteral("确认密码"), 2, 0, 1, 1},
                                {QStringLiteral("备份目录"), 3, 0, 1, 1}};
    for (const Cell &c : labels) {
        auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(c.row, c.col)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), c.label);
    }
    // Returns row, column, row span and column span. For example, {0, 1, 1, 2} means the name
    // editor sits in row 0 from column 1 and spans two columns, so it ends below the directory
    // button's column 2.
    auto position = [grid](QWidget *w) {
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
        return QList<int>({r, c, rs, cs});
    };
    Form f = FormOf(dlg);
    QCOMPARE(position(f.user), QList<int>({0, 1, 1, 2}));
    QCOMPARE(position(f.passwd), QList<int>({1, 1, 1, 2}));
    QCOMPARE(position(f.confirm), QList<int>({2, 1, 1, 2}));
    QCOMPARE(position(f.dirs), QList<int>({3, 1, 1, 1}));
    QCOMPARE(position(f.selectDir), QList<int>({3, 2, 1, 1}));
    // Save sits alone in row 4 under the directory button. Column 0 of that row is left empty.
    QCOMPARE(position(f.save), QList<int>({4, 2, 1, 1}));

    QCOMPARE(f.user->echoMode(), QLineEdit::Normal);
    QCOMPARE(f.passwd->echoMode(), QLineEdit::Password);
    QCOMPARE(f.confirm->echoMode(), QLineEdit::Password);
    QCOMPARE(f.dirs->toolTip(), QStringLiteral("备份目录设置，点击【目录选择】按钮添加"));
    QCOMPARE(f.dirs->minimumWidth(), 80);
    QCOMPARE(f.dirs->maximumWidth(), 80);
    QCOMPARE(f.dirs->count(), 0);
}

// Each row makes Save raise exactly one warning. withDir chooses a real directory first, and
// userStoredBefore writes a user named anna into the database before the dialog opens.
void TestRegisterExtDlg::refusals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("passwd");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("withDir");
    QTest::addColumn<bool>("userStoredBefore");
    QTest::addColumn<QString>("message");

    // Exactly six characters, the shortest password accepted, so the five-character row sits just
    // below the boundary.
    const QString ok6 = QStringLiteral("abcdef");
    QTest::newRow("empty name") << QString() << ok6 << ok6 << true << false << MsgEmpty;
    QTest::newRow("empty password")
        << "anna" << QString() << QString() << true << false << MsgEmpty;
    QTest::newRow("password of 5") << "anna"
                                   << "abcde"
                                   << "abcde" << true << false << MsgEmpty;
    QTest::newRow("name of 40 bytes")
        << QString(40, QLatin1Char('n')) << ok6 << ok6 << true << false << MsgNameLong;
    QTest::newRow("name of 20 chinese")
        << QString(20, QChar(0x5f20)) << ok6 << ok6 << true << false << MsgNameLong;
    QTest::newRow("name without gbk form")
        << QStringLiteral("anna\U0001F600") << ok6 << ok6 << true << false << MsgNameLong;
    QTest::newRow("password of 200 bytes")
        << "anna" << QString(200, QLatin1Char('p')) << QString(200, QLatin1Char('p')) << true
        << false << MsgPasswdLong;
    QTest::newRow("password of 100 chinese")
        << "anna" << QString(100, QChar(0x5bc6)) << QString(100, QChar(0x5bc6)) << true << false
        << MsgPasswdLong;
    QTest::newRow("password without gbk form")
        << "anna" << QStringLiteral("abcdef\U0001F600") << QStringLiteral("abcdef\U0001F600")
        << true << false << MsgPasswdLong;
    QTest::newRow("confirmation in other case")
        << "anna" << ok6 << "ABCDEF" << true << false << MsgMismatch;
    QTest::newRow("existing name without directory")
        << "anna" << ok6 << ok6 << false << true << MsgExists;
    QTest::newRow("existing name with directory")
        << "anna" << ok6 << ok6 << true << true << MsgExists;
    // This message is reached only when name, password and confirmation all pass and no directory
    // was chosen.
    QTest::newRow("no directory") << "anna" << ok6 << ok6 << false << false << MsgNoDir;
}

// A refusal must leave the dialog open and unsaved, keep the typed text (except on a mismatch),
// and add no row to the database.
void TestRegisterExtDlg::refusals()
{
    QFETCH(QString, user);
    QFETCH(QString, passwd);
    QFETCH(QString, confirm);
    QFETCH(bool, withDir);
    QFETCH(bool, userStoredBefore);
    QFETCH(QString, message);

    // Inserts the row directly through UserDb, so the dialog's existence check has a stored anna
    // to find. The stored directory ends with UserDb::DirSeparator.
    if (userStoredBefore) {
        UserDb db(userDbPath);
        db.CreateUserTable();
        db.InsertUser(QStringLiteral("anna"), QStringLiteral("first-pass"),
                      m_tmp->filePath(QStringLiteral("old")) + UserDb::DirSeparator);
    }
    // Recorded before the dialog runs, so the input refusals can be shown to leave the file as it
    // was, whether present or absent.
    const bool dbBefore = QFile::exists(userDbPath);

    RegisterExtDlg dlg(nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    if (withDir) {
        // A real folder is created because ChooseDir hands exactly this path to the directory
        // dialog.
        QVERIFY(QDir(m_tmp->path()).mkdir(QStringLiteral("bak")));
        ChooseDir(f, m_tmp->filePath(QStringLiteral("bak")));
        QCOMPARE(f.dirs->count(), 1);
    }
    Fill(f, user, passwd, confirm);

    // The box must be registered before the click that raises it. Afterwards it holds the title,
    // text, icon and buttons that were shown.
    ModalAnswer::Box box;
    ModalAnswer::NextBox(&box);
    f.save->click();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(dlg.isVisible());
    QVERIFY(!dlg.IsSaved());

    QCOMPARE(f.user->text(), user);
    QCOMPARE(f.passwd->text(), passwd);
    // On a mismatch the dialog clears only the confirmation and moves focus to it. Every other
    // refusal leaves all three texts as typed.
    if (message == MsgMismatch) {
        QVERIFY(f.confirm->text().isEmpty());
        QCOMPARE(dlg.focusWidget(), f.confirm);
    } else {
        QCOMPARE(f.confirm->text(), confirm);
    }

    // Input refusals come before the database is touched.
    if (message != MsgExists && message != MsgNoDir)
        QCOMPARE(QFile::exists(userDbPath), dbBefore);
    // Holds for every row: one row where anna was stored beforehand and none otherwise, so no
    // refusal ever adds a user.
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows.size(), userStoredBefore ? 1 : 0);
}

// Each row sits just inside a limit. The apostrophes check that such characters are neither
// refused nor altered on their way into the table.
void TestRegisterExtDlg::acceptedLimits_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("passwd");
    QTest::newRow("password of exactly 6") << "anna"
                                           << "abcdef";
    QTest::newRow("name of 39 bytes") << QString(39, QLatin1Char('n')) << "abcdef";
    QTest::newRow("chinese name of 38 bytes") << QString(19, QChar(0x5f20)) << "abcdef";
    QTest::newRow("password of 199 bytes") << "anna" << QString(199, QLatin1Char('p'));
    QTest::newRow("name with apostrophe") << "o'neil"
                                          << "abc'def";
}

// The temporary directory itself serves as the backup folder. A successful save hides the dialog
// and stores the name exactly as typed.
void TestRegisterExtDlg::acceptedLimits()
{
    QFETCH(QString, user);
    QFETCH(QString, passwd);
    RegisterExtDlg dlg(nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    ChooseDir(f, m_tmp->path());
    Fill(f, user, passwd, passwd);
    f.save->click();
    QVERIFY(dlg.IsSaved());
    QVERIFY(!dlg.isVisible());
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].name, user);
}

// Starts without a database file, so the first save must create the file and its user table as
// well as the row.
void TestRegisterExtDlg::firstUserCreatesDatabase()
{
    const QString bak1 = m_tmp->filePath(QStringLiteral("bak1"));
    const QString bak2 = m_tmp->filePath(QStringLiteral("bak2"));
    QVERIFY(QDir().mkdir(bak1));
    QVERIFY(QDir().mkdir(bak2));
    QVERIFY(!QFile::exists(userDbPath));

    RegisterExtDlg dlg(nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    ChooseDir(f, bak1);
    ChooseDir(f, bak2);
    // Removed again before saving: the save creates it anew.
    QVERIFY(QDir(bak2).removeRecursively());
    Fill(f, QStringLiteral("anna"), QStringLiteral("secret-pass"), QStringLiteral("secret-pass"));
    f.save->click();

    QVERIFY(dlg.IsSaved());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(userDbPath));
    QVERIFY(UserRows::HasUserTable(userDbPath));
    QVERIFY(QFileInfo(bak2).isDir());
    const QList<UserRows::Row> rows = UserRows::Read(userDbPath);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].name, QStringLiteral("anna"));
    // Directories are stored in the order chosen, each followed by the separator. Choosing bak1
    // then bak2 gives bak1 + "$%^&" + bak2 + "$%^&".
    QCOMPARE(rows[0].dbDir, bak1 + "$%^&" + bak2 + "$%^&");
    // The password is stored only as a hash. The plain text appears neither in the row nor
    // anywhere in the file's raw bytes.
    QVERIFY(UserRows::IsHash(rows[0].passwd));
    QVERIFY(!rows[0].passwd.contains(QStringLiteral("secret-pass")));

    QFile file(userDbPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("secret-pass"));

    QString dbDir;
    UserDb db(userDbPath);
    // The login check accepting the typed password with the value tested here shows that the hash
    // written by the dialog is one CheckLogin understands.
    QCOMPARE(db.CheckLogin(QStringLiteral("anna"), QStringLiteral("secret-pass"), dbDir), 0);
}

// An empty choice is what a cancelled dialog returns, "/" is passed as it is, and "bak" becomes a
// folder in the temporary directory.
void TestRegisterExtDlg::directoryChoice_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("added");
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("file-system root") << QStringLiteral("/") << false;
    QTest::newRow("folder") << QStringLiteral("bak") << true;
}

void TestRegisterExtDlg::directoryChoice()
{
    QFETCH(QString, choice);
    QFETCH(bool, added);
    QVERIFY(QDir(m_tmp->path()).mkdir(QStringLiteral("bak")));
    // Only the "bak" row is turned into a full path. The empty and root choices are passed
    // unchanged.
    const QString path = choice == QLatin1String("bak") ? m_tmp->filePath(choice) : choice;

    RegisterExtDlg dlg(nullptr);
    dlg.show();
    Form f = FormOf(dlg);

    ModalAnswer::DirDialog seen;
    ModalAnswer::Box box;
    ModalAnswer::NextDirectory(path, &seen);
    // Only the root choice raises a box, so a box answer is queued only in that case.
    if (path == QLatin1String("/"))
        ModalAnswer::NextBox(&box);
    f.selectDir->click();

    QVERIFY(seen.seen);
    QCOMPARE(seen.caption, QStringLiteral("选择或新建备份目录"));
    // The dialog opens at Platform::DialogStartDir made absolute and asks for directories only.
    QCOMPARE(seen.startDir, QDir(Platform::DialogStartDir()).absolutePath());
    QVERIFY(seen.dirsOnly);
    if (path == QLatin1String("/")) {
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, MsgRoot);
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // Neither cancelling nor choosing the root adds an entry. A valid folder becomes the combo's
    // current text.
    QCOMPARE(f.dirs->count(), added ? 1 : 0);
    if (added)
        QCOMPARE(f.dirs->currentText(), path);

    // Without a directory the save is refused, so nothing was recorded.
    if (!added) {
        Fill(f, QStringLiteral("anna"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
        ModalAnswer::Box noDir;
        ModalAnswer::NextBox(&noDir);
        f.save->click();
        QCOMPARE(noDir.text, MsgNoDir);
    }
}

// Choosing a again adds a third entry instead of reusing the first. It becomes current at index 2,
// and the stored field keeps all three in the order chosen, duplicate included.
void TestRegisterExtDlg::sameDirectoryTwice()
{
    const QString a = m_tmp->filePath(QStringLiteral("a"));
    const QString b = m_tmp->filePath(QStringLiteral("b"));
    QVERIFY(QDir().mkdir(a));
    QVERIFY(QDir().mkdir(b));
    RegisterExtDlg dlg(nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    ChooseDir(f, a);
    ChooseDir(f, b);
    QCOMPARE(f.dirs->currentText(), b);
    ChooseDir(f, a);
    QCOMPARE(f.dirs->count(), 3);
    QCOMPARE(f.dirs->currentIndex(), 2);
    QCOMPARE(f.dirs->currentText(), a);
    Fill(f, QStringLiteral("anna"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    f.save->click();
    QVERIFY(dlg.IsSaved());
    QCOMPARE(UserRows::Read(userDbPath).value(0).dbDir, a + "$%^&" + b + "$%^&" + a + "$%^&");
}

// Escape closes the dialog without saving even with valid input typed, and because no save was
// attempted no database file appears.
void TestRegisterExtDlg::closingWithoutSaving()
{
    RegisterExtDlg dlg(nullptr);
    dlg.show();
    Form f = FormOf(dlg);
    Fill(f, QStringLiteral("anna"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.IsSaved());
    QVERIFY(!QFile::exists(userDbPath));
}

QTEST_MAIN(TestRegisterExtDlg)
#include "tst_registerextdlg.moc"
