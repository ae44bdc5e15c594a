/*
 * Tests AutoModeProgressDialog. Its 64-bit counters, init with setValueUint64 (unsigned) and
 * initUlong with setValueUlong (signed), add up steps against a total and show them as a truncated
 * percentage in the 0..100 range. Further tests check that Cancel and Escape only emit canceled
 * while the dialog stays open with its value, that closing through the frame is refused, that the
 * width is fixed at 800 with autoReset off, and that changing the label text leaves the size
 * unchanged.
 */
#include "automodeprogressdialog.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestAutoModeProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsTruncatedPercentage_data();
    void showsTruncatedPercentage();
    void signedCounterShowsTheSame_data();
    void signedCounterShowsTheSame();
    void cancelAndEscapeOnlyAskForStop_data();
    void cancelAndEscapeOnlyAskForStop();
    void frameCloseButtonDoesNothing();
    void isEightHundredPixelsWide();
    void labelShowsTheTextAsItComes();
};

void TestAutoModeProgressDialog::showsTruncatedPercentage_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QList<quint64>>("steps");
    QTest::addColumn<int>("shown");

    // q is 2^62, so 3 * q is 3·2^62, above 2^63: read as signed it would be negative, and only
    // unsigned arithmetic gives one third.
    const quint64 q = quint64(1) << 62;
    QTest::newRow("999 of 1000") << quint64(1000) << QList<quint64>{999} << 99;
    QTest::newRow("reaching the total") << quint64(1000) << QList<quint64>{999, 1} << 100;
    QTest::newRow("past the total") << quint64(1000) << QList<quint64>{999, 1, 5} << 100;
    // The expected numbers are what truncating the double quotient times 100 yields: 29 / 100 *
    // 100 is 28.999999999999996 in doubles, so 28; likewise 57 gives 56.99999999999999 and 58
    // gives 57.99999999999999.
    QTest::newRow("29 of 100") << quint64(100) << QList<quint64>{29} << 28;
    QTest::newRow("57 of 100") << quint64(100) << QList<quint64>{57} << 56;
    QTest::newRow("58 of 100") << quint64(100) << QList<quint64>{58} << 57;
    QTest::newRow("1 of 3") << quint64(3) << QList<quint64>{1} << 33;
    QTest::newRow("2 of 3") << quint64(3) << QList<quint64>{1, 1} << 66;
    // A zero total shows 100 rather than dividing by zero.
    QTest::newRow("total 0") << quint64(0) << QList<quint64>{0} << 100;
    // 500 + 499 = 999 of 1000 is 99.9 percent; truncation gives 99, so the bar reaches 100 only
    // when the total is reached.
    QTest::newRow("sum below the total never shows 100")
        << quint64(1000) << QList<quint64>{500, 499} << 99;
    QTest::newRow("values above 2^63 stay unsigned") << 3 * q << QList<quint64>{q} << 33;
}

void TestAutoModeProgressDialog::showsTruncatedPercentage()
{
    QFETCH(quint64, total);
    QFETCH(QList<quint64>, steps);
    QFETCH(int, shown);

    AutoModeProgressDialog dialog("加密备份......", nullptr);
    dialog.init(total);
    // With the range 0..100, value() reads directly as the percentage.
    dialog.setRange(0, 100);
    dialog.setValue(0);
    // Steps are increments: {999, 1} sums to 1000 and shows 100, and {999, 1, 5} passes the total
    // yet is held at 100.
    for (quint64 step : steps)
        dialog.setValueUint64(step);
    QCOMPARE(dialog.value(), shown);
}

void TestAutoModeProgressDialog::signedCounterShowsTheSame_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<qint64>>("steps");
    QTest::addColumn<int>("shown");

    QTest::newRow("29 of 100") << qint64(100) << QList<qint64>{29} << 28;
    QTest::newRow("reaching the total") << qint64(100) << QList<qint64>{60, 40} << 100;
    QTest::newRow("total 0") << qint64(0) << QList<qint64>{0} << 100;
}

void TestAutoModeProgressDialog::signedCounterShowsTheSame()
{
    QFETCH(qint64, total);
    QFETCH(QList<qint64>, steps);
    QFETCH(int, shown);

    AutoModeProgressDialog dialog("解密备份......", nullptr);
    dialog.initUlong(total);
    dialog.setRange(0, 100);
    dialog.setValue(0);
    for (qint64 step : steps)
        dialog.setValueUlong(step);
    QCOMPARE(dialog.value(), shown);
}

void TestAutoModeProgressDialog::cancelAndEscapeOnlyAskForStop_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("cancel button") << false;
    QTest::newRow("escape key") << true;
}

void TestAutoModeProgressDialog::cancelAndEscapeOnlyAskForStop()
{
    QFETCH(bool, escape);

    AutoModeProgressDialog dialog("加密备份......", nullptr);
    dialog.init(100);
    dialog.setRange(0, 100);
    dialog.setValue(0);
    dialog.setValueUint64(40);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
    if (escape) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        // The first push button child, taken here as the cancel button.
        auto *button = dialog.findChild<QPushButton *>();
        QVERIFY(button != nullptr);
        button->click();
    }
    // Lets any queued handling of the click or key run before the state is checked.
    QCoreApplication::processEvents();

    // canceled is emitted once, but the dialog stays visible, wasCanceled stays false and the
    // value stays at 40: a cancel only asks the job to stop.
    QCOMPARE(canceled.size(), 1);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.wasCanceled());
    QCOMPARE(dialog.value(), 40);
}

void TestAutoModeProgressDialog::frameCloseButtonDoesNothing()
{
    AutoModeProgressDialog dialog("加密备份......", nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
    // close() returning false means the close event was ignored.
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QCOMPARE(canceled.size(), 0);
}

void TestAutoModeProgressDialog::isEightHundredPixelsWide()
{
    AutoModeProgressDialog dialog("加密备份......", nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("加密备份......"));
    QCOMPARE(dialog.minimumWidth(), 800);
    QCOMPARE(dialog.maximumWidth(), 800);
    // With autoReset off, reaching the maximum does not reset the dialog.
    QVERIFY(!dialog.autoReset());
}

void TestAutoModeProgressDialog::labelShowsTheTextAsItComes()
{
    AutoModeProgressDialog dialog("加密备份......", nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize before = dialog.size();
    for (const QString &text : {QStringLiteral("正在处理...a.txt\n 1 / 2"),
                                QStringLiteral("正在处理...一个很长的文件名.jpg\n 2 / 2")}) {
        dialog.setLabelText(text);
        QCOMPARE(dialog.labelText(), text);
        // Even the longer two-line text must not resize the dialog.
        QCOMPARE(dialog.size(), before);
    }
}

QTEST_MAIN(TestAutoModeProgressDialog)
#include "tst_automodeprogressdialog.moc"
