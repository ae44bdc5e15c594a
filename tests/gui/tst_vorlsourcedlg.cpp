/*
 * Qt Test cases for VorlSourceDlg, driven and read through its private members: a folder tree, a
 * local file list and a view of the backup folder. Each test gets a fresh dialog from init, built
 * only after the stored resource path in QSettings and the user database in the working directory
 * are cleared, since the constructor reads both. Tests make folders in a per-test temporary
 * directory and emit clicks on the tree or list. They log in by writing a user row and setting the
 * dialog's fields, then wait for the background-filled QFileSystemModel before checking which rows
 * are hidden.
 */
#include "containview.h"
#include "directorymodel.h"
#include "directoryview.h"
#include "enfileinfoview.h"
#include "fileinfoview.h"
#include "platforminfo.h"
#include "shellsandbox.h"
#include "userdb.h"
#include "vorlsourcedlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestVorlSourceDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsLoggedOut();
    void startCreatesNoUserDatabase();
    void usersListedInDatabaseOrder();
    void processedFilesTable();
    void helpPanel();
    void backupDirectoryCreated();
    void jobOwnerAccessors();
    void modelsGoWithTheirOwners();

    void treeClickShowsAndStoresFolder();
    void nextStartShowsStoredFolder();
    void upAtRootDoesNothing();
    void upMovesToParent();
    void doubleClickOnFileDoesNothing();
    void doubleClickOnFolderShowsItWithoutHiding();
    void hideStepHidesOnlyEntriesOfShownFolder();
    void hideStepNeedsLogIn();
    void rowsHiddenForOneFolderDoNotHideInTheNext();
    void backupComboChoiceShowsDirectory();
    void typeAheadSearchesTheFolderMovedTo_data();
    void typeAheadSearchesTheFolderMovedTo();

private:
    static QString StoredResourcePath();
    static void StoreResourcePath(const QString &path);
    // Folder `name` under the test folder with the given entries (a trailing
    // "/" makes a folder, anything else an empty file).
    QString MakeFolder(const QString &name, const QStringList &entries);
    void LogIn(const QString &user, const QStringList &dirs);
    // Waits until the local file list shows `count` rows.
    bool WaitForRows(int count);
    QStringList HiddenNames() const;
    QStringList ListedNames() const;

    // Recreated by init for each test, so every test starts with an empty folder; the unique_ptr
    // lets cleanup delete it after the dialog.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VorlSourceDlg> m_dlg;
};

// Reads the folder the dialog stores on a tree click, from the INI settings under organization
// "Vorlenta" and application "VRLPATH"; empty when never set.
QString TestVorlSourceDlg::StoredResourcePath()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vorlenta"),
                       QStringLiteral("VRLPATH"));
    return settings.value(QStringLiteral("mypath/ResourcePath")).toString();
}

void TestVorlSourceDlg::StoreResourcePath(const QString &path)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vorlenta"),
                       QStringLiteral("VRLPATH"));
    // A null path clears every key of that settings file, not just ResourcePath, so the next
    // dialog finds no stored folder.
    if (path.isNull())
        settings.clear();
    else
        settings.setValue(QStringLiteral("mypath/ResourcePath"), path);
}

QString TestVorlSourceDlg::MakeFolder(const QString &name, const QStringList &entries)
{
    QDir root(m_dir->path());
    // mkpath creates intermediate folders, so a name such as "work/photos" makes both levels.
    root.mkpath(name);
    QDir folder(root.filePath(name));
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            // Entries such as "inner/bak/" are created relative to folder, together with their
            // parents.
            folder.mkpath(entry);
        } else {
            QFile file(folder.filePath(entry));
            // Opening for writing and letting the file close creates it empty.
            file.open(QIODevice::WriteOnly);
        }
    }
    // The absolute path matches what the models report, so tests compare against it directly.
    return folder.absolutePath();
}

// Logs in without the log-in form: a row with password "secret" and the joined dirs goes into the
// user database, then the three fields the form would set are set directly.
void TestVorlSourceDlg::LogIn(const QString &user, const QStringList &dirs)
{
    {
        // The scope closes the database before the dialog reads it.
        UserDb db(userDbPath);
        db.OpenDatabase();
        db.CreateUserTable();
        db.InsertUser(user, QStringLiteral("secret"), UserDb::JoinDirList(dirs));
    }
    m_dlg->m_userName = user;
    m_dlg->m_passwd = QStringLiteral("secret");
    m_dlg->m_bLoggedIn = true;
}

bool TestVorlSourceDlg::WaitForRows(int count)
{
    const QFileSystemModel *model = m_dlg->m_fileModel;
    const QAbstractItemView *view = m_dlg->m_fileView;
    // QFileSystemModel lists a folder in the background, so the row count under the shown root
    // starts low and grows; the poll gives up after 10 seconds and returns false.
    return QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == count; }, 10000);
}

QStringList TestVorlSourceDlg::HiddenNames() const
{
    QStringList names;
    // Only rows under the view's current root are checked, and isRowHidden is asked by row number.
    const QModelIndex root = m_dlg->m_fileView->rootIndex();
    for (int row = 0; row < m_dlg->m_fileModel->rowCount(root); ++row) {
        if (m_dlg->m_fileView->isRowHidden(row))
            names << m_dlg->m_fileModel->fileName(m_dlg->m_fileModel->index(row, 0, root));
    }
    // Sorted so comparisons do not depend on the model's row order.
    names.sort();
    return names;
}

QStringList TestVorlSourceDlg::ListedNames() const
{
    QStringList names;
    const QModelIndex root = m_dlg->m_fileView->rootIndex();
    for (int row = 0; row < m_dlg->m_fileModel->rowCount(root); ++row)
        names << m_dlg->m_fileModel->fileName(m_dlg->m_fileModel->index(row, 0, root));
    names.sort();
    return names;
}

void TestVorlSourceDlg::init()
{
    // Order matters: the folder exists and the settings and database are cleared before the
    // dialog's constructor reads them.
    m_dir = std::make_unique<QTemporaryDir>();
    StoreResourcePath(QString());
    QFile::remove(QDir::current().filePath(QStringLiteral("272350.db")));
    m_dlg = std::make_unique<VorlSourceDlg>();
}

void TestVorlSourceDlg::cleanup()
{
    // The dialog goes first, then its database file, then the test folder.
    m_dlg.reset();
    QFile::remove(QDir::current().filePath(QStringLiteral("272350.db")));
    m_dir.reset();
}

void TestVorlSourceDlg::startsLoggedOut()
{
    QCOMPARE(m_dlg->objectName(), QStringLiteral("VorlSourceDlg"));
    QVERIFY(!m_dlg->m_bLoggedIn);
    QVERIFY(m_dlg->m_userName.isEmpty());
    QVERIFY(m_dlg->m_passwd.isEmpty());
    // Mode 0 goes with the encrypt radio button being checked.
    QCOMPARE(m_dlg->m_mode, 0);
    QCOMPARE(m_dlg->m_totalSize, quint64(0));
    QVERIFY(!m_dlg->m_bRowsDone);
    QVERIFY(m_dlg->m_enFileName.isEmpty());

    QCOMPARE(m_dlg->m_statusLabel->text(), QStringLiteral("\t\t\t请登录用户......."));
    QVERIFY(m_dlg->m_statusLabel->font().bold());
    QCOMPARE(m_dlg->m_statusLabel->font().pointSize(), 10);
    QCOMPARE(m_dlg->m_userLabel->text(), QStringLiteral("用户名"));
    QCOMPARE(m_dlg->m_pwdLabel->text(), QStringLiteral("密 码"));
    QCOMPARE(m_dlg->m_pwdEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(m_dlg->m_userCombo->maximumWidth(), 100);
    QCOMPARE(m_dlg->m_pwdEdit->maximumWidth(), 100);
    QCOMPARE(m_dlg->m_loginBtn->text(), QStringLiteral("登陆"));
    QCOMPARE(m_dlg->m_loginBtn->maximumWidth(), 60);
    QCOMPARE(m_dlg->m_userSetBtn->text(), QStringLiteral("用户设置"));
    QCOMPARE(m_dlg->m_userSetBtn->maximumWidth(), 80);
    QCOMPARE(m_dlg->m_upBtn->text(), QStringLiteral("上级目录"));
    QCOMPARE(m_dlg->m_upBtn->maximumWidth(), 80);
    QVERIFY(m_dlg->m_encRadio->isChecked());
    QVERIFY(!m_dlg->m_diffRadio->isChecked());
    QCOMPARE(m_dlg->m_splitter->count(), 3);
    QCOMPARE(m_dlg->m_splitter->orientation(), Qt::Horizontal);

    // Without a stored folder the local list starts at home.
    QCOMPARE(m_dlg->m_curDir, QDir::homePath());
    QCOMPARE(m_dlg->m_pathLabel->text(), QDir::homePath());
    QCOMPARE(m_dlg->m_pathLabel->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(m_dlg->m_fileModel->filePath(m_dlg->m_fileView->rootIndex()), QDir::homePath());
}

void TestVorlSourceDlg::startCreatesNoUserDatabase()
{
    // userDbPath sits in the working directory, and constructing the dialog lists users without
    // creating the file.
    QCOMPARE(userDbPath, QDir::currentPath() + QStringLiteral("/272350.db"));
    QCOMPARE(m_dlg->m_userCombo->count(), 0);
    QVERIFY(!QFile::exists(userDbPath));
}

void TestVorlSourceDlg::usersListedInDatabaseOrder()
{
    {
        UserDb db(userDbPath);
        db.OpenDatabase();
        db.CreateUserTable();
        db.InsertUser(QStringLiteral("zhang"), QStringLiteral("p1"), QStringLiteral("/a$%^&"));
        db.InsertUser(QStringLiteral("li"), QStringLiteral("p2"), QStringLiteral("/b$%^&"));
    }
    VorlSourceDlg dlg;
    // Rows were inserted zhang then li; the combo keeps that order instead of sorting, which would
    // put li first.
    QCOMPARE(dlg.m_userCombo->count(), 2);
    QCOMPARE(dlg.m_userCombo->itemText(0), QStringLiteral("zhang"));
    QCOMPARE(dlg.m_userCombo->itemText(1), QStringLiteral("li"));
    QCOMPARE(dlg.m_userCombo->currentIndex(), 0);
}

void TestVorlSourceDlg::processedFilesTable()
{
    ContainView *table = m_dlg->m_containView;
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 4);
    QVERIFY(!table->horizontalHeader()->isHidden());
    QVERIFY(!table->verticalHeader()->isHidden());
    const QStringList labels{QStringLiteral("文件名"), QStringLiteral("大小"),
                             QStringLiteral("创建时间"), QStringLiteral("状态")};
    for (int column = 0; column < labels.size(); ++column)
        QCOMPARE(table->horizontalHeaderItem(column)->text(), labels.at(column));
    // Only the first column has a set width; the last one stretches to fill the rest.
    QCOMPARE(table->columnWidth(0), 426);
    QVERIFY(table->horizontalHeader()->stretchLastSection());
}

void TestVorlSourceDlg::helpPanel()
{
    // Shown at a large size and exposed, so the layout assigns real geometry.
    m_dlg->resize(1600, 1000);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));

    QCOMPARE(m_dlg->m_helpBox->size(), QSize(340, 220));
    QCOMPARE(m_dlg->m_helpLabel->size(), QSize(320, 200));
    QVERIFY(m_dlg->m_helpLabel->font().bold());
    QCOMPARE(m_dlg->m_helpLabel->font().pointSize(), 12);
    QCOMPARE(m_dlg->m_helpLabel->text(),
             QStringLiteral("\t加密备份: \n\t单选或多选文件或文件夹\n\t加密后备份至用户设定的目录\n"
                            "\t针对个人数据，如照片及文档 "));

    // After shrinking, QTRY_COMPARE waits for the relayout; both sizes must stay fixed.
    m_dlg->resize(900, 700);
    QTRY_COMPARE(m_dlg->m_helpBox->size(), QSize(340, 220));
    QCOMPARE(m_dlg->m_helpLabel->size(), QSize(320, 200));
}

void TestVorlSourceDlg::backupDirectoryCreated()
{
    QCOMPARE(m_dlg->m_backupCombo->count(), 1);
    // Construction lists Platform::DefaultBackupDir, makes it the backup dir, creates it and roots
    // the container view there.
    QCOMPARE(m_dlg->m_backupCombo->itemText(0), Platform::DefaultBackupDir());
    QCOMPARE(m_dlg->m_backupDir, Platform::DefaultBackupDir());
    QVERIFY(QFileInfo(Platform::DefaultBackupDir()).isDir());
    QFileSystemModel *model = m_dlg->m_enFileView->GetModel();
    QCOMPARE(model->filePath(m_dlg->m_enFileView->rootIndex()), Platform::DefaultBackupDir());
}

void TestVorlSourceDlg::jobOwnerAccessors()
{
    m_dlg->m_enFileName = QStringLiteral("photos");
    m_dlg->m_mode = 1;
    m_dlg->m_userName = QStringLiteral("zhang");
    m_dlg->m_passwd = QStringLiteral("pw");
    JobOwner *owner = m_dlg.get();
    QCOMPARE(owner->GetCurDir(), m_dlg->m_curDir);
    QCOMPARE(owner->GetBackupDir(), m_dlg->m_backupDir);
    QCOMPARE(owner->GetEnFileName(), QStringLiteral("photos"));
    QCOMPARE(owner->GetCryptMode(), 1);
    QCOMPARE(owner->GetLoginUser(), QStringLiteral("zhang"));
    QCOMPARE(owner->GetLoginPasswd(), QStringLiteral("pw"));
    // FileList and TotalSize return references, so writes through the JobOwner interface land in
    // the dialog's own fields.
    owner->FileList() << QStringLiteral("/a");
    owner->TotalSize() = 42;
    QCOMPARE(m_dlg->m_fileList, QStringList{QStringLiteral("/a")});
    QCOMPARE(m_dlg->m_totalSize, quint64(42));
    QCOMPARE(owner->OwnerObject(), static_cast<QObject *>(m_dlg.get()));
}

void TestVorlSourceDlg::modelsGoWithTheirOwners()
{
    // A QPointer turns null when its object is destroyed, which is how the test observes each
    // model's lifetime.
    QPointer<QObject> fileModel = m_dlg->m_fileModel;
    QPointer<QObject> treeModel = m_dlg->m_dirView->GetModel();
    QPointer<QObject> containerModel = m_dlg->m_enFileView->GetModel();
    QString none;
    // RefreshTree with true installs a new model in the tree; the old one must be deleted at once,
    // not left until the dialog ends.
    m_dlg->m_dirView->RefreshTree(none, true);
    // A log-in replaces the tree's model; the one replaced does not linger.
    QVERIFY(treeModel.isNull());
    treeModel = m_dlg->m_dirView->GetModel();

    // Destroying the dialog must take all three models still in use with it.
    m_dlg.reset();
    QVERIFY(fileModel.isNull());
    QVERIFY(treeModel.isNull());
    QVERIFY(containerModel.isNull());
}

void TestVorlSourceDlg::treeClickShowsAndStoresFolder()
{
    const QString folder = MakeFolder(QStringLiteral("work"), {QStringLiteral("a.txt")});
    const QModelIndex index = m_dlg->m_dirView->GetModel()->index(folder, 0);
    QVERIFY(index.isValid());

    // Emitting clicked reaches the dialog's slot just as a mouse click on that row would.
    emit m_dlg->m_dirView->clicked(index);

    QCOMPARE(m_dlg->m_curDir, folder);
    QCOMPARE(m_dlg->m_pathLabel->text(), folder);
    QCOMPARE(m_dlg->m_lastIndex, QPersistentModelIndex(index));
    QCOMPARE(m_dlg->m_fileModel->filePath(m_dlg->m_fileView->rootIndex()), folder);
    // A tree click stores the folder in settings, which nextStartShowsStoredFolder relies on.
    QCOMPARE(StoredResourcePath(), folder);
    // The slot must not leave an override cursor set after it returns.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(WaitForRows(1));
}

void TestVorlSourceDlg::nextStartShowsStoredFolder()
{
    const QString folder = MakeFolder(QStringLiteral("work"), {});
    // The tree click stores folder, so a second dialog starts there instead of at home.
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(folder, 0));

    VorlSourceDlg next;
    QCOMPARE(next.m_curDir, folder);
    QCOMPARE(next.m_pathLabel->text(), folder);
    QCOMPARE(next.m_fileModel->filePath(next.m_fileView->rootIndex()), folder);
}

void TestVorlSourceDlg::upAtRootDoesNothing()
{
    QString root = QDir::rootPath();
    // gotospecialdir roots the list but leaves m_curDir alone, so the current folder and the label
    // are set by hand.
    m_dlg->gotospecialdir(root);
    m_dlg->m_curDir = root;
    m_dlg->m_pathLabel->setText(root);

    // The root has no parent, so the click leaves the folder, label and list root unchanged.
    QTest::mouseClick(m_dlg->m_upBtn, Qt::LeftButton);

    QCOMPARE(m_dlg->m_curDir, root);
    QCOMPARE(m_dlg->m_pathLabel->text(), root);
    QCOMPARE(m_dlg->m_fileModel->filePath(m_dlg->m_fileView->rootIndex()), root);
}

void TestVorlSourceDlg::upMovesToParent()
{
    const QString folder = MakeFolder(QStringLiteral("work/photos"), {});
    const QString parent = QFileInfo(folder).absolutePath();
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(folder, 0));

    QTest::mouseClick(m_dlg->m_upBtn, Qt::LeftButton);

    QCOMPARE(m_dlg->m_curDir, parent);
    QCOMPARE(m_dlg->m_pathLabel->text(), parent);
    QCOMPARE(m_dlg->m_fileModel->filePath(m_dlg->m_fileView->rootIndex()), parent);
    QCOMPARE(StoredResourcePath(), folder); // only tree clicks are stored
}

void TestVorlSourceDlg::doubleClickOnFileDoesNothing()
{
    const QString folder = MakeFolder(QStringLiteral("work"), {QStringLiteral("a.txt")});
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(folder, 0));
    QVERIFY(WaitForRows(1));

    const QModelIndex file = m_dlg->m_fileModel->index(folder + QStringLiteral("/a.txt"), 0);
    // Double-clicking a file must not change the shown folder.
    emit m_dlg->m_fileView->doubleClicked(file);

    QCOMPARE(m_dlg->m_curDir, folder);
    QCOMPARE(m_dlg->m_pathLabel->text(), folder);
    QCOMPARE(m_dlg->m_fileModel->filePath(m_dlg->m_fileView->rootIndex()), folder);
}

void TestVorlSourceDlg::doubleClickOnFolderShowsItWithoutHiding()
{
    const QString folder = MakeFolder(
        QStringLiteral("work"), {QStringLiteral("inner/bak/"), QStringLiteral("inner/x.txt")});
    const QString inner = folder + QStringLiteral("/inner");
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(folder, 0));
    // inner/bak is one of the user's backup folders, so a hide step in inner would hide it; the
    // empty HiddenNames at the end shows that none ran.
    LogIn(QStringLiteral("zhang"), {inner + QStringLiteral("/bak")});

    const QModelIndex innerIndex = m_dlg->m_fileModel->index(inner, 0);
    emit m_dlg->m_fileView->doubleClicked(innerIndex);

    QCOMPARE(m_dlg->m_curDir, inner);
    QCOMPARE(m_dlg->m_pathLabel->text(), inner);
    QCOMPARE(m_dlg->m_fileModel->filePath(m_dlg->m_fileView->rootIndex()), inner);
    // The stored path still holds folder, because a double click does not store.
    QCOMPARE(StoredResourcePath(), folder);
    QFileSystemModel *tree = m_dlg->m_dirView->GetModel();
    // The tree follows the double click: its current index and m_lastIndex move to inner, which is
    // expanded.
    QCOMPARE(tree->filePath(m_dlg->m_dirView->currentIndex()), inner);
    QCOMPARE(tree->filePath(m_dlg->m_lastIndex), inner);
    QVERIFY(m_dlg->m_dirView->isExpanded(m_dlg->m_dirView->currentIndex()));
    QVERIFY(!QApplication::overrideCursor());

    QVERIFY(WaitForRows(2));
    QCOMPARE(ListedNames(), (QStringList{QStringLiteral("bak"), QStringLiteral("x.txt")}));
    QVERIFY(HiddenNames().isEmpty());
}

void TestVorlSourceDlg::hideStepHidesOnlyEntriesOfShownFolder()
{
    // The shown folder lists four entries: a, bak1, c.txt and d, with bak3 inside d.
    const QString folder =
        MakeFolder(QStringLiteral("shown"), {QStringLiteral("a/"), QStringLiteral("bak1/"),
                                             QStringLiteral("c.txt"), QStringLiteral("d/bak3/")});
    const QString elsewhere = MakeFolder(QStringLiteral("elsewhere/bak2"), {});
    // Of the user's dirs, only bak1 is a direct child of the shown folder: elsewhere lies outside
    // it, d/bak3 is one level deeper, and missing does not exist. So only bak1 is hidden and d
    // stays visible.
    LogIn(QStringLiteral("zhang"),
          {folder + QStringLiteral("/bak1"), elsewhere, folder + QStringLiteral("/d/bak3"),
           folder + QStringLiteral("/missing")});

    QString dir = folder;
    m_dlg->gotospecialdir(dir);
    QVERIFY(WaitForRows(4));
    // The listing arrives after the hide step; the hidden row stays with its entry.
    QCOMPARE(HiddenNames(), QStringList{QStringLiteral("bak1")});
    QCOMPARE(m_dlg->m_curDir, QDir::homePath()); // this form leaves the current folder alone
}

void TestVorlSourceDlg::hideStepNeedsLogIn()
{
    const QString folder = MakeFolder(QStringLiteral("shown"), {QStringLiteral("bak1/")});
    {
        UserDb db(userDbPath);
        db.OpenDatabase();
        db.CreateUserTable();
        db.InsertUser(QStringLiteral("zhang"), QStringLiteral("secret"),
                      UserDb::JoinDirList({folder + QStringLiteral("/bak1")}));
    }
    // The user name is set but m_bLoggedIn stays false, so the tree click must hide nothing, even
    // though bak1 matches.
    m_dlg->m_userName = QStringLiteral("zhang");

    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(folder, 0));
    QVERIFY(WaitForRows(1));
    QVERIFY(HiddenNames().isEmpty());
}

void TestVorlSourceDlg::rowsHiddenForOneFolderDoNotHideInTheNext()
{
    // Each folder holds one folder entry at row 0: bak in first, keep in second.
    const QString first = MakeFolder(QStringLiteral("first"), {QStringLiteral("bak/")});
    const QString second = MakeFolder(QStringLiteral("second"), {QStringLiteral("keep/")});
    LogIn(QStringLiteral("zhang"), {first + QStringLiteral("/bak")});

    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(first, 0));
    QVERIFY(WaitForRows(1));
    // Hidden flags belong to row numbers, so a flag left over from first would hide keep at row 0
    // of second.
    QCOMPARE(HiddenNames(), QStringList{QStringLiteral("bak")});

    // The double click takes no hide step, the tree click does; neither may
    // keep row 0 hidden in the new folder.
    emit m_dlg->m_fileView->doubleClicked(m_dlg->m_fileModel->index(second, 0));
    QVERIFY(WaitForRows(1));
    QVERIFY(HiddenNames().isEmpty());

    // Going back through the tree hides bak again, and the next tree click must clear that flag
    // once more.
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(first, 0));
    QVERIFY(WaitForRows(1));
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(second, 0));
    QVERIFY(WaitForRows(1));
    QVERIFY(HiddenNames().isEmpty());
}

void TestVorlSourceDlg::backupComboChoiceShowsDirectory()
{
    const QString shown = MakeFolder(QStringLiteral("shown"), {QStringLiteral("bak2/")});
    const QString first = MakeFolder(QStringLiteral("bak1"), {});
    const QString second = shown + QStringLiteral("/bak2");
    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(shown, 0));
    LogIn(QStringLiteral("zhang"), {first, second});
    // Replaces the combo's entries with the user's two backup folders.
    m_dlg->m_backupCombo->clear();
    m_dlg->m_backupCombo->addItems({first, second});
    m_dlg->m_backupCombo->setCurrentIndex(0);
    QCOMPARE(m_dlg->m_backupDir, first);

    // Choosing the second entry must update m_backupDir, GetBackupDir and the container view's
    // root.
    m_dlg->m_backupCombo->setCurrentIndex(1);

    QCOMPARE(m_dlg->m_backupDir, second);
    QCOMPARE(m_dlg->GetBackupDir(), second);
    QFileSystemModel *model = m_dlg->m_enFileView->GetModel();
    QCOMPARE(model->filePath(m_dlg->m_enFileView->rootIndex()), second);
    // The earlier tree click ran before the log-in and hid nothing; after the backup choice, bak2,
    // one of the user's folders, is hidden in the local list.
    QVERIFY(WaitForRows(1));
    QCOMPARE(HiddenNames(), QStringList{QStringLiteral("bak2")});
}

namespace {
// The ways the local file list moves from one folder to another.
enum class Move { DoubleClickIn, TreeClickIn, UpButton };
} // namespace

void TestVorlSourceDlg::typeAheadSearchesTheFolderMovedTo_data()
{
    QTest::addColumn<Move>("move");
    QTest::newRow("double click into a folder") << Move::DoubleClickIn;
    QTest::newRow("tree click into a folder") << Move::TreeClickIn;
    QTest::newRow("up to the parent") << Move::UpButton;
}

void TestVorlSourceDlg::typeAheadSearchesTheFolderMovedTo()
{
    QFETCH(Move, move);
    // Both folders hold an entry starting with "z".
    const QString parent =
        MakeFolder(QStringLiteral("p"),
                   {QStringLiteral("alpha.txt"), QStringLiteral("zeta.txt"), QStringLiteral("sub/"),
                    QStringLiteral("sub/beta.txt"), QStringLiteral("sub/zulu.txt")});
    const QString sub = parent + QStringLiteral("/sub");
    // For example, moving into sub goes from parent (alpha.txt, zeta.txt, sub: 3 rows) to sub
    // (beta.txt, zulu.txt: 2 rows); the up button reverses both.
    const bool intoSub = move != Move::UpButton;
    const QString from = intoSub ? parent : sub;
    const QString to = intoSub ? sub : parent;
    FileInfoView *view = m_dlg->m_fileView;
    QFileSystemModel *model = m_dlg->m_fileModel;

    emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(from, 0));
    QVERIFY(WaitForRows(intoSub ? 3 : 2));
    // The current index is put on the old folder's z entry, where a stale current index would make
    // the search start.
    view->setCurrentIndex(model->index(from + (intoSub ? "/zeta.txt" : "/zulu.txt"), 0));

    switch (move) {
    case Move::DoubleClickIn:
        view->setCurrentIndex(model->index(sub, 0)); // as the press before it does
        emit view->doubleClicked(model->index(sub, 0));
        break;
    case Move::TreeClickIn:
        emit m_dlg->m_dirView->clicked(m_dlg->m_dirView->GetModel()->index(sub, 0));
        break;
    case Move::UpButton:
        QTest::mouseClick(m_dlg->m_upBtn, Qt::LeftButton);
        break;
    }
    QCOMPARE(model->filePath(view->rootIndex()), to);
    // Nothing of the new folder is selected.
    for (const QModelIndex &selected : view->selectionModel()->selectedIndexes())
        QVERIFY(selected.parent() != view->rootIndex());
    QVERIFY(WaitForRows(intoSub ? 2 : 3));

    // Typing "z" runs the view's keyboard search, which must land on the new folder's z entry:
    // zulu.txt going in, zeta.txt going up.
    QTest::keyClicks(view, QStringLiteral("z"));
    QCOMPARE(model->filePath(view->currentIndex()),
             to + (intoSub ? QStringLiteral("/zulu.txt") : QStringLiteral("/zeta.txt")));
}

int main(int argc, char *argv[])
{
    // As in the start-up tests, the sandbox is built before QApplication and destroyed after it.
    ShellSandbox sandbox;
    QApplication app(argc, argv);
    TestVorlSourceDlg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vorlsourcedlg.moc"
