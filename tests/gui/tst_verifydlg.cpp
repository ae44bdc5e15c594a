/*
 * Qt Test cases for Verifydlg, a dialog built from a stored password and a login owner whose name
 * becomes its title. It accepts only text exactly equal to the stored password. Anything else gets
 * a warning box while the dialog stays open, and cancelling leaves it unverified. FixedLoginOwner
 * supplies the owner, and ModalAnswer records the warning box.
 */
#include "fixedloginowner.h"
#include "modalanswer.h"
#include "verifydlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestVerifydlg : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void acceptsContainerPassword_data();
    void acceptsContainerPassword();
    void refusesOtherText_data();
    void refusesOtherText();
    void cancelAfterRefusals_data();
    void cancelAfterRefusals();

private:
    static QLineEdit *Edit(Verifydlg &dlg) { return dlg.findChild<QLineEdit *>(); }
    // Returns the first push button whose text matches exactly, or nullptr, so tests checking a
    // button's existence can use the result as a boolean.
    static QPushButton *Button(Verifydlg &dlg, const QString &text)
    {
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

void TestVerifydlg::construction()
{
    FixedLoginOwner owner(QStringLiteral("张三"), QStringLiteral("login-pass"));
    QWidget parent;
    Verifydlg dlg(QStringLiteral("container-pass"), &owner, &parent);
    QCOMPARE(dlg.parentWidget(), &parent);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("张三"));
    QVERIFY(!dlg.IsVerified());
    QCOMPARE(dlg.findChild<QLabel *>()->text(), QStringLiteral("输入密码:"));
    QCOMPARE(Edit(dlg)->echoMode(), QLineEdit::Password);
    QCOMPARE(Edit(dlg)->minimumWidth(), 200);
    QCOMPARE(Edit(dlg)->maximumWidth(), 200);
    QVERIFY(Button(dlg, QStringLiteral("确定")));
    QVERIFY(Button(dlg, QStringLiteral("取消")));
    QCOMPARE(Button(dlg, QStringLiteral("确定"))->maximumWidth(), 80);
    QCOMPARE(Button(dlg, QStringLiteral("取消"))->maximumWidth(), 80);
    QVERIFY(dlg.findChild<QGroupBox *>()->title().isEmpty());
}

void TestVerifydlg::acceptsContainerPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QStringLiteral("container-pass");
    QTest::newRow("chinese") << QStringLiteral("密码123456");
    // A null stored password is matched by the edit's empty text.
    QTest::newRow("empty equals empty") << QString();
}

void TestVerifydlg::acceptsContainerPassword()
{
    QFETCH(QString, stored);
    // The owner is logged in with another password: the container's counts.
    FixedLoginOwner owner(QStringLiteral("user"), QStringLiteral("login-pass"));
    Verifydlg dlg(stored, &owner, nullptr);
    dlg.show();
    Edit(dlg)->setText(stored);
    Button(dlg, QStringLiteral("确定"))->click();
    QVERIFY(dlg.IsVerified());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    // Accepting leaves the owner's login password as it was.
    QCOMPARE(owner.GetLoginPasswd(), QStringLiteral("login-pass"));
}

void TestVerifydlg::refusesOtherText_data()
{
    QTest::addColumn<QString>("typed");
    // The comparison is exact: the owner's password, a case change, a trailing blank, a prefix and
    // empty text are each refused.
    QTest::newRow("owner's password") << QStringLiteral("login-pass");
    QTest::newRow("letter case") << QStringLiteral("Container-Pass");
    QTest::newRow("trailing blank") << QStringLiteral("container-pass ");
    QTest::newRow("prefix") << QStringLiteral("container");
    QTest::newRow("empty") << QString();
}

void TestVerifydlg::refusesOtherText()
{
    QFETCH(QString, typed);
    FixedLoginOwner owner(QStringLiteral("user"), QStringLiteral("login-pass"));
    Verifydlg dlg(QStringLiteral("container-pass"), &owner, nullptr);
    dlg.show();
    Edit(dlg)->setText(typed);

    ModalAnswer::Box box;
    ModalAnswer::NextBox(&box);
    Button(dlg, QStringLiteral("确定"))->click();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, QStringLiteral("密码错误"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!dlg.IsVerified());
    QVERIFY(dlg.isVisible());
    // A refusal clears the edit and gives it focus, ready for the next try.
    QVERIFY(Edit(dlg)->text().isEmpty());
    QCOMPARE(dlg.focusWidget(), Edit(dlg));

    // A later attempt with the container's password is taken.
    Edit(dlg)->setText(QStringLiteral("container-pass"));
    Button(dlg, QStringLiteral("确定"))->click();
    QVERIFY(dlg.IsVerified());
}

void TestVerifydlg::cancelAfterRefusals_data()
{
    QTest::addColumn<int>("how");
    // how picks the way out: 0 the Cancel button, 1 the Escape key, 2 close().
    QTest::newRow("cancel button") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close") << 2;
}

void TestVerifydlg::cancelAfterRefusals()
{
    QFETCH(int, how);
    FixedLoginOwner owner(QStringLiteral("user"), QStringLiteral("login-pass"));
    Verifydlg dlg(QStringLiteral("container-pass"), &owner, nullptr);
    dlg.show();
    // Two refusals come first, each answered through its own armed box, so cancelling is tested
    // after the dialog has stayed open through warnings.
    for (int i = 0; i < 2; ++i) {
        Edit(dlg)->setText(QStringLiteral("wrong"));
        ModalAnswer::Box box;
        ModalAnswer::NextBox(&box);
        Button(dlg, QStringLiteral("确定"))->click();
        QVERIFY(box.seen);
    }
    if (how == 0)
        Button(dlg, QStringLiteral("取消"))->click();
    else if (how == 1)
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else
        dlg.close();
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.IsVerified());
}

// QTEST_MAIN supplies main and the application object.
QTEST_MAIN(TestVerifydlg)
#include "tst_verifydlg.moc"
