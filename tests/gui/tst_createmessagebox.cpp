/*
 * Tests CreateMessageBox(type, title, text, detail), which returns a hidden QMessageBox with no
 * parent. The type selects the icon and buttons: 0 critical, 1 warning, 2 information with OK
 * alone and 3 question with Yes and No; any other value, negative included, gives information with
 * OK and Cancel. The title and text are used as given, the fixed-size dialog hint is set, and the
 * detail becomes the detailed text.
 */
#include "createmessagebox.h"

#include <QMessageBox>
#include <QTest>

#include <memory>

class TestCreateMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void buildsTheKind_data();
    void buildsTheKind();
    void detailOnlyWhenGiven_data();
    void detailOnlyWhenGiven();
};

void TestCreateMessageBox::buildsTheKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");

    const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    QTest::newRow("0 critical") << 0 << QMessageBox::Critical << okCancel;
    QTest::newRow("1 warning") << 1 << QMessageBox::Warning << okCancel;
    QTest::newRow("2 information")
        << 2 << QMessageBox::Information << QMessageBox::StandardButtons(QMessageBox::Ok);
    QTest::newRow("3 question") << 3 << QMessageBox::Question
                                << (QMessageBox::Yes | QMessageBox::No);
    // Values outside 0..3, like 7 and -1, fall back to the information box with OK and Cancel.
    QTest::newRow("7 other") << 7 << QMessageBox::Information << okCancel;
    QTest::newRow("-1 negative") << -1 << QMessageBox::Information << okCancel;
}

void TestCreateMessageBox::buildsTheKind()
{
    QFETCH(int, type);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QMessageBox::StandardButtons, buttons);

    // The box has no parent, so the unique_ptr is what deletes it.
    std::unique_ptr<QMessageBox> box(
        CreateMessageBox(type, "停止加密", "终止加密进程, , 确定?", QString()));
    QVERIFY(box != nullptr);
    QVERIFY(!box->isVisible());
    QVERIFY(box->parent() == nullptr);
    QCOMPARE(box->icon(), icon);
    QCOMPARE(box->standardButtons(), buttons);
    QCOMPARE(box->windowTitle(), QStringLiteral("停止加密"));
    QCOMPARE(box->text(), QStringLiteral("终止加密进程, , 确定?"));
    QVERIFY(box->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
}

void TestCreateMessageBox::detailOnlyWhenGiven_data()
{
    QTest::addColumn<QString>("detail");

    // An empty detail must leave detailedText empty.
    QTest::newRow("empty") << QString();
    QTest::newRow("given") << "第二行";
}

void TestCreateMessageBox::detailOnlyWhenGiven()
{
    QFETCH(QString, detail);

    std::unique_ptr<QMessageBox> box(CreateMessageBox(3, "提示", "文本", detail));
    QCOMPARE(box->detailedText(), detail);
    // The box offers its "Show Details..." button only with a detail.
    bool hasDetailsButton = false;
    for (QAbstractButton *button : box->buttons())
        hasDetailsButton |= box->buttonRole(button) == QMessageBox::ActionRole;
    QCOMPARE(hasDetailsButton, !detail.isEmpty());
}

QTEST_MAIN(TestCreateMessageBox)
#include "tst_createmessagebox.moc"
