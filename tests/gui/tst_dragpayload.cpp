/*
 * Tests two free drag helpers. AcceptsForeignText(mime data, drag source, list) accepts a drag
 * only when it carries text and does not come from the list itself; a null source stands for
 * another application. DragPayloadText(indexes, model) turns the indexes into absolute paths each
 * followed by ";", and gives an empty string with no model or no indexes.
 */
#include "dragpayload.h"

#include <QFileSystemModel>
#include <QMimeData>
#include <QTest>

class TestDragPayload : public QObject
{
    Q_OBJECT

private slots:
    void acceptsTextFromElsewhereOnly_data();
    void acceptsTextFromElsewhereOnly();
    void noModelGivesNoPayload();
};

void TestDragPayload::acceptsTextFromElsewhereOnly_data()
{
    QTest::addColumn<bool>("withText");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("text from another application") << true << "none" << true;
    QTest::newRow("text from the other list") << true << "other" << true;
    QTest::newRow("text from the list itself") << true << "self" << false;
    QTest::newRow("no text") << false << "other" << false;
}

void TestDragPayload::acceptsTextFromElsewhereOnly()
{
    QFETCH(bool, withText);
    QFETCH(QString, source);
    QFETCH(bool, accepted);

    QObject view;
    QObject otherList;
    QMimeData data;
    if (withText)
        data.setText("/a/b.ENC;");
    else
        data.setData("application/x-other", "bytes");
    // "self" maps to the list, "other" to another object, and "none" to a null source as for a
    // drag from another application.
    const QObject *dragSource = source == "self" ? &view : source == "other" ? &otherList : nullptr;
    QCOMPARE(AcceptsForeignText(&data, dragSource, &view), accepted);
}

void TestDragPayload::noModelGivesNoPayload()
{
    QFileSystemModel model;
    const QModelIndex index = model.index(QDir::rootPath());
    QVERIFY(index.isValid());
    QCOMPARE(DragPayloadText({index}, nullptr), QString());
    QCOMPARE(DragPayloadText({}, &model), QString());
    // Two columns of one row give a single path, so indexes of the same row collapse into one
    // entry.
    QCOMPARE(DragPayloadText({index, index.siblingAtColumn(1)}, &model),
             model.fileInfo(index).absoluteFilePath() + ";");
}

QTEST_MAIN(TestDragPayload)
#include "tst_dragpayload.moc"
