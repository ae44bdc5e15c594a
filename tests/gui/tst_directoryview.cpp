/*
 * Tests DirectoryView and its DirectoryModel, a folder tree. RefreshTree takes a string of folder
 * paths, each followed by "$%^&", and a flag for hiding those folders' rows. The model has one
 * column and lists folders only. Each refresh adds seven filter lists, and the tree is sorted by
 * name and kept showing the folder stored as ResourcePath in QSettings. Settings go to a temporary
 * config folder set once for the run. Each test gets a fresh root holding four folders, stored as
 * that path.
 */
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
    void storedFolderTreeIsSortedByName_data();
    void storedFolderTreeIsSortedByName();

private:
    void storeResourcePath(const QString &path);

    QTemporaryDir m_config;
    QTemporaryDir *m_root = nullptr;
};

void TestDirectoryView::initTestCase()
{
    // Set before any QSettings use, so the user-scope INI file lands in the temporary folder
    // rather than the real configuration.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestDirectoryView::init()
{
    // A new root for each test; cleanup deletes it, which removes the folders.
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
    // The INI settings in user scope, group "mypath", key "ResourcePath", from which the tests
    // expect the view to take its starting folder.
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
    // The second call replaces the first hiding: alpha and gamma are visible again and only delta
    // is hidden.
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
        // Exactly the listed folders are hidden and every other is shown.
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
    // The constructor adds seven empty lists, and each RefreshTree adds seven more, so one refresh
    // gives 14.
    QCOMPARE(view.GetFilterLists().size(), 7);
    QVERIFY(view.GetFilterLists().at(0).isEmpty());
    QString none;
    view.RefreshTree(none, true);
    QCOMPARE(view.GetFilterLists().size(), 14);
    // Refreshing with an empty list leaves the model without name filters.
    QVERIFY(view.GetModel()->nameFilters().isEmpty());
}

void TestDirectoryView::storedFolderTreeIsSortedByName_data()
{
    QTest::addColumn<bool>("logIn"); // the tree rebuilt by a log-in
    QTest::newRow("start") << false;
    QTest::newRow("log-in") << true;
}

void TestDirectoryView::storedFolderTreeIsSortedByName()
{
    QFETCH(bool, logIn);
    // Created against the order of their names, so that the directory's own
    // order (by hash or by creation) is not that of the names.
    QStringList names;
    for (int i = 0; i < 24; ++i)
        names << QStringLiteral("n%1").arg(QChar(QLatin1Char('a' + i)));
    const QDir root(m_root->path());
    for (int i = names.size() - 1; i >= 0; --i)
        QVERIFY(root.mkdir(names.at((i * 7) % names.size())));
    const QString stored = root.filePath(QStringLiteral("nk/inner"));
    // "nk" already exists from the loop; mkpath adds "inner" under it, so the stored folder is one
    // level down.
    QVERIFY(root.mkpath(stored));
    storeResourcePath(stored);
    // The expected order also includes alpha, beta, gamma and delta from init.
    const QStringList expected = root.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name);
    const QStringList raw = root.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    // If the raw listing is already in name order, sorting could not be told apart from no
    // sorting.
    if (raw == expected)
        QSKIP("this file system lists the folders in name order");

    DirectoryView view(nullptr);
    // Only a few rows fit, so the stored folder under "nk" is out of sight unless the view scrolls
    // to it.
    view.resize(300, 160); // a few rows: the stored folder lies below them
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (logIn) {
        QString dirs = root.filePath(QStringLiteral("alpha")) + QStringLiteral("$%^&");
        view.RefreshTree(dirs, true);
    }
    DirectoryModel *model = view.GetModel();
    const QModelIndex parent = model->index(root.path());
    QVERIFY(parent.isValid());
    auto shown = [model, parent] {
        QStringList rows;
        for (int row = 0; row < model->rowCount(parent); ++row)
            rows << model->fileName(model->index(row, 0, parent));
        return rows;
    };
    // Polled, since the rows can arrive after the view is shown.
    QTRY_COMPARE(model->rowCount(parent), int(expected.size()));
    QTRY_COMPARE(shown(), expected);
    // The branch leading to the stored folder is opened down to it.
    QVERIFY(view.isExpanded(model->index(stored)));
    // Sorted in, the stored folder is still in sight.
    QTRY_VERIFY(view.viewport()->rect().contains(view.visualRect(model->index(stored))));
}

QTEST_MAIN(TestDirectoryView)
#include "tst_directoryview.moc"
