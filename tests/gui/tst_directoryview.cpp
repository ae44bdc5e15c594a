#include "directorymodel.h"
#include "directoryview.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestDirectoryView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refreshHidesListedFoldersOnly_data();
    void refreshHidesListedFoldersOnly();
    void treeHasTheNameColumnOnly();
    void everyRefreshAddsSevenEmptyFilterLists();

private:
    void storeResourcePath(const QString &path);

    QTemporaryDir m_config;
    QTemporaryDir *m_root = nullptr;
};

void TestDirectoryView::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestDirectoryView::init()
{
    m_root = new QTemporaryDir;
    const QDir root(m_root->path());
    for (const char *name : {"alpha", "beta", "gamma", "delta"})
        QVERIFY(root.mkdir(name));
    storeResourcePath(m_root->path());
}

void TestDirectoryView::cleanup()
{
    delete m_root;
}

void TestDirectoryView::storeResourcePath(const QString &path)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Vorlenta", "VRLPATH");
    settings.beginGroup("mypath");
    settings.setValue("ResourcePath", path);
    settings.endGroup();
}

void TestDirectoryView::refreshHidesListedFoldersOnly_data()
{
    QTest::addColumn<QStringList>("firstUser");
    QTest::addColumn<QStringList>("secondUser");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QStringList>("hidden");

    QTest::newRow("two folders") << QStringList{"alpha", "gamma"} << QStringList() << true
                                 << QStringList{"alpha", "gamma"};
    QTest::newRow("missing folder ignored")
        << QStringList{"missing", "beta"} << QStringList() << true << QStringList{"beta"};
    QTest::newRow("without hiding")
        << QStringList{"alpha"} << QStringList() << false << QStringList();
    QTest::newRow("second log-in shows the first user's folders again")
        << QStringList{"alpha", "gamma"} << QStringList{"delta"} << true << QStringList{"delta"};
}

void TestDirectoryView::refreshHidesListedFoldersOnly()
{
    QFETCH(QStringList, firstUser);
    QFETCH(QStringList, secondUser);
    QFETCH(bool, hide);
    QFETCH(QStringList, hidden);

    const QDir root(m_root->path());
    auto listString = [&root](const QStringList &names) {
        QString dirs;
        for (const QString &name : names)
            dirs += root.filePath(name) + "$%^&";
        return dirs;
    };

    DirectoryView view(nullptr);
    QString dirs = listString(firstUser);
    view.RefreshTree(dirs, hide);
    if (!secondUser.isEmpty()) {
        dirs = listString(secondUser);
        view.RefreshTree(dirs, hide);
    }

    DirectoryModel *model = view.GetModel();
    for (const char *name : {"alpha", "beta", "gamma", "delta"}) {
        const QModelIndex index = model->index(root.filePath(name));
        QVERIFY(index.isValid());
        QCOMPARE(view.isRowHidden(index.row(), index.parent()),
                 hidden.contains(QString::fromLatin1(name)));
    }
    // The folder holding them stays visible.
    const QModelIndex rootIndex = model->index(root.path());
    QVERIFY(!view.isRowHidden(rootIndex.row(), rootIndex.parent()));
    QVERIFY(view.isExpanded(rootIndex));
}

void TestDirectoryView::treeHasTheNameColumnOnly()
{
    DirectoryView view(nullptr);
    DirectoryModel *model = view.GetModel();
    QCOMPARE(model->columnCount(QModelIndex()), 1);
    QCOMPARE(model->columnCount(model->index(m_root->path())), 1);
    QCOMPARE(model->filter(), QDir::AllDirs | QDir::NoDotAndDotDot);
}

void TestDirectoryView::everyRefreshAddsSevenEmptyFilterLists()
{
    DirectoryView view(nullptr);
    QCOMPARE(view.GetFilterLists().size(), 7);
    QVERIFY(view.GetFilterLists().at(0).isEmpty());
    QString none;
    view.RefreshTree(none, true);
    QCOMPARE(view.GetFilterLists().size(), 14);
    QVERIFY(view.GetModel()->nameFilters().isEmpty());
}

QTEST_MAIN(TestDirectoryView)
#include "tst_directoryview.moc"
