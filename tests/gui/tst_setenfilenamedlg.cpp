/*
 * Drives SetEnFileNameDlg through its getters and its child widgets. The edit starts with the
 * proposed name. A click on the OK button either accepts the typed text unchanged or, for a name
 * that cannot be used, shows a warning box and leaves the dialog open. Closing without OK keeps
 * the proposal. ModalAnswer::NextBox has to be armed before the click that raises a box so that
 * the box is recorded. Each test builds its own dialog with no parent.
 */
#include "modalanswer.h"
#include "setenfilenamedlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestSetEnFileNameDlg : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void acceptsTypedName_data();
    void acceptsTypedName();
    void refusesUnusableName_data();
    void refusesUnusableName();
    void closingKeepsProposal_data();
    void closingKeepsProposal();

private:
    // findChild returns the first matching descendant, so these helpers reach the intended widget
    // only while the dialog holds a single QLineEdit and a single QPushButton.
    static QLineEdit *Edit(SetEnFileNameDlg &dlg) { return dlg.findChild<QLineEdit *>(); }
    static QPushButton *OkButton(SetEnFileNameDlg &dlg) { return dlg.findChild<QPushButton *>(); }
};

void TestSetEnFileNameDlg::construction()
{
    // The proposal seeds both the edit and GetFileName before any input, and nothing counts as
    // accepted yet.
    SetEnFileNameDlg dlg(QStringLiteral("20240101"), nullptr);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("设置加密备份文件名称"));
    QVERIFY(dlg.isWindow());
    QCOMPARE(Edit(dlg)->text(), QStringLiteral("20240101"));
    QCOMPARE(OkButton(dlg)->text(), QStringLiteral("确定"));
    QVERIFY(!dlg.IsAccepted());
    QCOMPARE(dlg.GetFileName(), QStringLiteral("20240101"));

    // The label, the edit and the button share grid row 0; the edit spans columns 1 and 2, which
    // leaves the button in column 3.
    auto *grid = qobject_cast<QGridLayout *>(dlg.layout());
    QVERIFY(grid);
    int row, col, rows, cols;
    grid->getItemPosition(grid->indexOf(dlg.findChild<QLabel *>()), &row, &col, &rows, &cols);
    QCOMPARE(QList<int>({row, col, rows, cols}), QList<int>({0, 0, 1, 1}));
    QCOMPARE(dlg.findChild<QLabel *>()->text(), QStringLiteral("文件名称"));
    grid->getItemPosition(grid->indexOf(Edit(dlg)), &row, &col, &rows, &cols);
    QCOMPARE(QList<int>({row, col, rows, cols}), QList<int>({0, 1, 1, 2}));
    grid->getItemPosition(grid->indexOf(OkButton(dlg)), &row, &col, &rows, &cols);
    QCOMPARE(QList<int>({row, col, rows, cols}), QList<int>({0, 3, 1, 1}));
}

// Names that must pass untouched: the blanks case shows GetFileName keeps leading and trailing
// spaces, and dots inside a name or a run of three are taken, unlike the lone "." and ".." refused
// in refusesUnusableName.
void TestSetEnFileNameDlg::acceptsTypedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << QStringLiteral("backup");
    QTest::newRow("blanks kept") << QStringLiteral("  my backup  ");
    QTest::newRow("chinese") << QStringLiteral("照片备份");
    QTest::newRow("dots inside") << QStringLiteral("a..b");
    QTest::newRow("three dots") << QStringLiteral("...");
}

void TestSetEnFileNameDlg::acceptsTypedName()
{
    QFETCH(QString, typed);
    SetEnFileNameDlg dlg(QStringLiteral("proposal"), nullptr);
    // Shown first so that the later check that OK hides the dialog tests a real change of
    // visibility.
    dlg.show();
    Edit(dlg)->setText(typed);
    // Accepting sets IsAccepted, stores the typed text, finishes with the Accepted result and
    // hides the dialog.
    OkButton(dlg)->click();
    QVERIFY(dlg.IsAccepted());
    QCOMPARE(dlg.GetFileName(), typed);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
}

// Refused names: empty, the two dot names, and any text holding a forward or back slash, whether
// leading or inside.
void TestSetEnFileNameDlg::refusesUnusableName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("leading slash") << QStringLiteral("/etc");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("parent path") << QStringLiteral("../x");
}

void TestSetEnFileNameDlg::refusesUnusableName()
{
    QFETCH(QString, typed);
    SetEnFileNameDlg dlg(QStringLiteral("proposal"), nullptr);
    dlg.show();
    Edit(dlg)->setText(typed);

    // NextBox arms ModalAnswer to record the next message box, so it must come before the click
    // that raises the warning.
    ModalAnswer::Box box;
    ModalAnswer::NextBox(&box);
    OkButton(dlg)->click();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!box.text.isEmpty());
    // A refusal leaves the dialog as it was: not accepted, the proposal still returned, still
    // open, the bad text left in the edit and focus moved back to it.
    QVERIFY(!dlg.IsAccepted());
    QCOMPARE(dlg.GetFileName(), QStringLiteral("proposal"));
    QVERIFY(dlg.isVisible());
    QCOMPARE(Edit(dlg)->text(), typed);
    QCOMPARE(dlg.focusWidget(), Edit(dlg));

    // A usable name afterwards is taken.
    Edit(dlg)->setText(QStringLiteral("fixed"));
    OkButton(dlg)->click();
    QVERIFY(dlg.IsAccepted());
    QCOMPARE(dlg.GetFileName(), QStringLiteral("fixed"));
}

void TestSetEnFileNameDlg::closingKeepsProposal_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("escape") << true;
    QTest::newRow("close button") << false;
}

void TestSetEnFileNameDlg::closingKeepsProposal()
{
    QFETCH(bool, escape);
    SetEnFileNameDlg dlg(QStringLiteral("proposal"), nullptr);
    dlg.show();
    // Text typed without OK never reaches GetFileName: both Escape and close() hide the dialog and
    // keep the proposal.
    Edit(dlg)->setText(QStringLiteral("typed but not confirmed"));
    if (escape)
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else
        dlg.close();
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.IsAccepted());
    QCOMPARE(dlg.GetFileName(), QStringLiteral("proposal"));
}

QTEST_MAIN(TestSetEnFileNameDlg)
#include "tst_setenfilenamedlg.moc"
