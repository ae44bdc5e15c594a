/*
 * Checks PreHandleDialog, the small window that shows the file being examined and a file count.
 * The tests cover the fixed geometry and texts its form gives its child widgets, and its title and
 * size. They also check how setValue and setLabelText fill the two labels, and that its cancel
 * button emits clicked without closing anything.
 */
#include "prehandledialog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestPreHandleDialog : public QObject
{
    Q_OBJECT

private slots:
    void formHasItsFixedGeometry_data();
    void formHasItsFixedGeometry();
    void titleAndSize();
    void showsFileNumber_data();
    void showsFileNumber();
    void showsPathBeingExamined();
    void cancelButtonDoesNotCloseTheDialog();
};

// Children are found by object name, each with its rectangle and starting text as the form sets
// them; "line" is a frame with no text.
void TestPreHandleDialog::formHasItsFixedGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("file name") << "m_filenameLabel" << QRect(10, 10, 461, 21) << "finename";
    QTest::newRow("cancel") << "m_cancle" << QRect(390, 60, 75, 23) << "Cancel";
    QTest::newRow("file number") << "m_filenumber" << QRect(120, 50, 201, 21) << "TextLabel";
    QTest::newRow("line") << "line" << QRect(10, 30, 461, 21) << "";
}

void TestPreHandleDialog::formHasItsFixedGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    PreHandleDialog dialog("数据整理......", nullptr);
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), geometry);
    // Labels and buttons are compared by text; any other child must be a QFrame drawn as a
    // horizontal line.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
    else
        QCOMPARE(qobject_cast<QFrame *>(widget)->frameShape(), QFrame::HLine);
}

void TestPreHandleDialog::titleAndSize()
{
    PreHandleDialog dialog("数据整理......", nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("数据整理......"));
    // A fixed 473×85 window without a size grip, and not modal.
    QCOMPARE(dialog.size(), QSize(473, 85));
    QVERIFY(!dialog.isSizeGripEnabled());
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.objectName(), QStringLiteral("PreHandleDialog"));
    QCOMPARE(dialog.findChild<QLabel *>("m_filenumber")->alignment(), Qt::AlignCenter);
}

void TestPreHandleDialog::showsFileNumber_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    // setValue writes the number after a fixed prefix unchanged, including 0 and negative values.
    QTest::newRow("twelve") << 12 << "Files Number--: 12";
    QTest::newRow("zero") << 0 << "Files Number--: 0";
    QTest::newRow("negative") << -1 << "Files Number--: -1";
}

void TestPreHandleDialog::showsFileNumber()
{
    QFETCH(int, count);
    QFETCH(QString, text);

    PreHandleDialog dialog("数据整理......", nullptr);
    dialog.setValue(count);
    QCOMPARE(dialog.findChild<QLabel *>("m_filenumber")->text(), text);
}

void TestPreHandleDialog::showsPathBeingExamined()
{
    PreHandleDialog dialog("数据整理......", nullptr);
    // A path with non-ASCII characters must come back exactly as given.
    dialog.setLabelText("/home/u/照片/a.jpg");
    QCOMPARE(dialog.findChild<QLabel *>("m_filenameLabel")->text(),
             QStringLiteral("/home/u/照片/a.jpg"));
}

void TestPreHandleDialog::cancelButtonDoesNotCloseTheDialog()
{
    PreHandleDialog dialog("数据整理......", nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy clicked(dialog.GetCancelButton(), &QPushButton::clicked);
    dialog.GetCancelButton()->click();
    QCOMPARE(clicked.size(), 1);
    // Clicking emits clicked once, but the dialog stays visible; closing is left to whatever is
    // connected to GetCancelButton().
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(TestPreHandleDialog)
#include "tst_prehandledialog.moc"
