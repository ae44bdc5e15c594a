#include "vorlsourcedlg.h"
#include "ui_vorlsourcedlg.h"

#include "containview.h"
#include "directorymodel.h"
#include "directoryview.h"
#include "enfileinfoview.h"
#include "fileinfoview.h"
#include "platforminfo.h"
#include "registerextdlg.h"
#include "setuserinfodlg.h"
#include "userdb.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

QString userDbPath;

namespace {

// The settings file keeps one value: the folder chosen last in the tree.
const char SettingsOrganisation[] = "Vorlenta";
const char SettingsApplication[] = "VRLPATH";
const char SettingsGroup[] = "mypath";
const char SettingsKey[] = "ResourcePath";

QString ReadResourcePath(const QString &defaultValue)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    settings.beginGroup(QString::fromLatin1(SettingsGroup));
    return settings.value(QString::fromLatin1(SettingsKey), defaultValue).toString();
}

} // namespace

VorlSourceDlg::VorlSourceDlg(QWidget *parent) : QWidget(parent), ui(new Ui::VorlSourceDlg)
{
    ui->setupUi(this);

    CreateWidgets();
    CreateLayout();
    ConnectSignals();

    m_bLoggedIn = false;
    m_totalSize = 0;
    m_mode = 0;

    gotospecialdir(0);

    m_bRowsDone = false;
    m_enFileName.clear();
}

VorlSourceDlg::~VorlSourceDlg()
{
    delete ui;
    delete m_fileModel;
}

void VorlSourceDlg::SetBackgroundStyle()
{
    setStyleSheet(QStringLiteral("background-color:rgb(108,110,108)"));
}

void VorlSourceDlg::CreateWidgets()
{
    m_dirView = new DirectoryView(nullptr);

    m_userLabel = new QLabel(QStringLiteral("用户名"));
    m_pwdLabel = new QLabel(QStringLiteral("密 码"));
    m_userCombo = new QComboBox;
    m_pwdEdit = new QLineEdit;
    m_pwdEdit->setEchoMode(QLineEdit::Password);
    m_userCombo->setFixedWidth(100);
    m_pwdEdit->setFixedWidth(100);

    m_userSetBtn = new QPushButton(QStringLiteral("用户设置"));
    m_userSetBtn->setFixedWidth(80);
    m_loginBtn = new QPushButton(QStringLiteral("登陆"));
    m_loginBtn->setFixedWidth(60);

    m_dbName = QStringLiteral("272350");
    m_statusLabel = new QLabel;

    userDbPath = QDir::currentPath() + QStringLiteral("/") + m_dbName + QStringLiteral(".db");

    QFont font;
    font.setBold(true);
    font.setPointSize(10);
    m_statusLabel->setFont(font);

    // Only an existing database is read: starting the program creates no file.
    if (QFileInfo::exists(userDbPath)) {
        UserDb db(userDbPath);
        QStringList names;
        QStringList records;
        db.ListUsers(names, records);
        m_userCombo->addItems(names);
        m_userCombo->setCurrentIndex(0);
    }

    m_statusLabel->setText(QStringLiteral("\t\t\t请登录用户......."));

    m_pathLabel = new QLabel(QString());

    // Made without a parent, so its width is still that of a new top-level
    // widget; the first column takes two thirds of it.
    m_containView = new ContainView(0, 4, nullptr);
    m_containView->horizontalHeader()->show();
    m_containView->verticalHeader()->show();
    m_containView->setHorizontalHeaderLabels({QStringLiteral("文件名"), QStringLiteral("大小"),
                                              QStringLiteral("创建时间"), QStringLiteral("状态")});
    m_containView->setColumnWidth(0, m_containView->width() * 2 / 3);
    m_containView->horizontalHeader()->setStretchLastSection(true);

    font.setPointSize(12);

    m_helpBox = new QGroupBox;
    auto *helpLayout = new QVBoxLayout;
    m_helpLabel = new QLabel;
    m_helpLabel->setFixedSize(320, 200);
    m_helpLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_helpLabel->setFont(font);
    m_helpLabel->setText(
        QStringLiteral("\t加密备份: \n\t单选或多选文件或文件夹\n"
                       "\t加密后备份至用户设定的目录\n\t针对个人数据，如照片及文档 "));
    helpLayout->addWidget(m_helpLabel);
    m_helpBox->setFixedSize(340, 220);
    m_helpBox->setLayout(helpLayout);

    m_treeBox = new QGroupBox;

    m_listBox = new QGroupBox;
    m_upBtn = new QPushButton(QStringLiteral("上级目录"), this);
    m_upBtn->setFixedWidth(80);

    m_fileView = new FileInfoView(this);
    m_fileView->SetLoggedIn(false);

    m_encRadio = new QRadioButton(QStringLiteral("加密备份"), this);
    m_encRadio->setChecked(true);
    m_diffRadio = new QRadioButton(QStringLiteral("差异备份"), this);

    m_backupCombo = new QComboBox;
    const QStringList backupDirs{Platform::DefaultBackupDir()};
    for (const QString &dir : backupDirs) {
        if (!QFileInfo::exists(dir))
            QDir().mkdir(dir); // one level; a failure leaves an empty container list
    }
    m_backupCombo->addItems(backupDirs);
    m_backupCombo->setCurrentIndex(0);

    m_enFileView = new EnFileInfoView(this);
    m_enFileView->SetLoggedIn(false);

    m_encBox = new QGroupBox;

    m_splitter = new QSplitter(Qt::Horizontal, this);

    m_nameFilters = m_dirView->GetFilterLists().at(0);

    m_fileModel = new FileDetailModel;
    m_fileModel->setFilter(QDir::Files | QDir::AllDirs | QDir::NoDot | QDir::NoDotAndDotDot |
                           QDir::CaseSensitive | QDir::System);
    m_fileModel->setNameFilters(m_nameFilters);

    const QString path = ReadResourcePath(QDir::homePath());
    m_fileModel->setRootPath(path);
    m_fileView->setModel(m_fileModel);
    m_fileView->setRootIndex(m_fileModel->index(path, 0));

    m_curDir = path;
    m_pathLabel->setText(m_curDir);
}

void VorlSourceDlg::CreateLayout()
{
    m_topLayout = new QHBoxLayout;
    m_topLayout->addWidget(m_userLabel);
    m_topLayout->addWidget(m_userCombo);
    m_topLayout->addWidget(m_pwdLabel);
    m_topLayout->addWidget(m_pwdEdit);
    m_topLayout->addWidget(m_loginBtn);
    m_topLayout->addWidget(m_userSetBtn);
    m_topLayout->addWidget(m_statusLabel);
    m_topLayout->setStretch(6, 1);
    m_topBox = new QGroupBox;
    m_topBox->setLayout(m_topLayout);

    m_treeLayout = new QVBoxLayout;
    m_treeLayout->addWidget(m_dirView);
    m_treeBox->setLayout(m_treeLayout);

    m_upLayout = new QHBoxLayout;
    m_upLayout->addWidget(m_upBtn);
    m_upLayout->addWidget(m_pathLabel);
    m_pathLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_upLayout->setStretch(1, 1);
    m_listLayout = new QVBoxLayout;
    m_listLayout->addLayout(m_upLayout);
    m_listLayout->addWidget(m_fileView);
    m_listBox->setLayout(m_listLayout);

    m_mainLayout = new QVBoxLayout(this);

    m_modeLayout = new QHBoxLayout;
    m_modeLayout->addWidget(m_encRadio);
    m_modeLayout->addWidget(m_diffRadio);
    m_modeLayout->addWidget(m_backupCombo);
    m_modeLayout->setStretch(2, 1);
    m_encLayout = new QVBoxLayout;
    m_encLayout->addLayout(m_modeLayout);
    m_encLayout->addWidget(m_enFileView);
    m_encBox->setLayout(m_encLayout);

    m_splitter->addWidget(m_treeBox);
    m_splitter->addWidget(m_listBox);
    m_splitter->addWidget(m_encBox);

    m_bottomLayout = new QHBoxLayout;
    m_bottomLayout->addWidget(m_containView);
    m_bottomLayout->addWidget(m_helpBox);
    m_bottomBox = new QGroupBox;
    m_bottomBox->setLayout(m_bottomLayout);

    m_mainLayout->addWidget(m_topBox);
    m_mainLayout->addWidget(m_splitter);
    m_mainLayout->addWidget(m_bottomBox);
    m_mainLayout->setStretch(1, 1);
}

void VorlSourceDlg::ConnectSignals()
{
    connect(m_dirView, &QAbstractItemView::clicked, this, &VorlSourceDlg::updateFileTableItems);
    connect(m_fileView, &QAbstractItemView::doubleClicked, this,
            &VorlSourceDlg::on_FileInfoCell_DoubleClicked);
    connect(m_upBtn, &QAbstractButton::clicked, this, &VorlSourceDlg::gotoupdir);
    connect(m_userSetBtn, &QAbstractButton::clicked, this, &VorlSourceDlg::ValidateAndConfig);
    connect(m_loginBtn, &QAbstractButton::clicked, this, &VorlSourceDlg::checkIdentity);
    connect(m_backupCombo, &QComboBox::currentIndexChanged, this,
            qOverload<int>(&VorlSourceDlg::gotospecialdir));
    // The signal carries its list by value, the slot takes a reference.
    EnFileInfoView *enFileView = m_enFileView;
    connect(this, &VorlSourceDlg::Signal_ReConstructEnDir, enFileView,
            [enFileView](QStringList bfDigList) { enFileView->ReConstructEnFileView(bfDigList); });
}

void VorlSourceDlg::gotoupdir()
{
    if (QDir(m_curDir).isRoot())
        return;

    const QString parentDir = QFileInfo(m_curDir).absoluteDir().absolutePath();
    ShowInFileList(parentDir);
    m_curDir = parentDir;
    m_pathLabel->setText(m_curDir);
    HideBackupDirs();
}

void VorlSourceDlg::updateFileTableItems(QModelIndex index)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);

    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    settings.beginGroup(QString::fromLatin1(SettingsGroup));

    m_lastIndex = index;

    QString folder;
    if (index.isValid()) {
        folder = m_dirView->GetModel()->fileInfo(index).absoluteFilePath();
        settings.setValue(QString::fromLatin1(SettingsKey), folder);
        settings.endGroup();
    } else {
        folder = QFileInfo(settings.value(QString::fromLatin1(SettingsKey), QString()).toString())
                     .absoluteFilePath();
    }

    ShowInFileList(folder);
    HideBackupDirs();

    m_curDir = folder;
    m_pathLabel->setText(m_curDir);

    QApplication::restoreOverrideCursor();
}

void VorlSourceDlg::on_FileInfoCell_DoubleClicked(QModelIndex index)
{
    const QFileInfo info = m_fileModel->fileInfo(index);
    if (!info.isDir() || !info.exists())
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);

    const QString folder = info.absoluteFilePath();

    QFileSystemModel *treeModel = m_dirView->GetModel();
    const QModelIndex treeIndex = treeModel->index(folder, 0);
    m_lastIndex = treeIndex;
    m_dirView->setCurrentIndex(treeIndex);
    m_dirView->expand(treeIndex);
    m_dirView->scrollTo(treeIndex, QAbstractItemView::EnsureVisible);
    m_dirView->resizeColumnToContents(0);

    ShowInFileList(folder);

    m_curDir = folder;
    m_pathLabel->setText(m_curDir);

    QApplication::restoreOverrideCursor();
}

void VorlSourceDlg::gotospecialdir(int index)
{
    const QString dir = m_backupCombo->itemText(index);

    QFileSystemModel *model = m_enFileView->GetModel();
    model->setRootPath(dir);
    m_enFileView->setModel(model);
    m_enFileView->setRootIndex(model->index(dir, 0));

    HideBackupDirs();

    m_backupDir = dir;
}

void VorlSourceDlg::gotospecialdir(QString &strDir)
{
    ShowInFileList(strDir);
    HideBackupDirs();
}

void VorlSourceDlg::ShowInFileList(const QString &path)
{
    const int rows = m_fileView->verticalHeader()->count();
    for (int row = 0; row < rows; ++row)
        m_fileView->setRowHidden(row, false);

    m_fileModel->setRootPath(path);
    m_fileView->setModel(m_fileModel);
    m_fileView->setRootIndex(m_fileModel->index(path, 0));
}

void VorlSourceDlg::HideBackupDirs()
{
    if (!m_bLoggedIn)
        return;

    UserDb db(userDbPath);
    QString storedPasswd; // the stored value is of no use here
    const QStringList dirs = UserDb::SplitDirList(db.GetUserDirs(m_userName, storedPasswd));
    const QModelIndex root = m_fileView->rootIndex();
    for (const QString &dir : dirs) {
        const QModelIndex index = m_fileModel->index(dir, 0);
        if (index.isValid() && index.parent() == root)
            m_fileView->setRowHidden(index.row(), true);
    }
}

void VorlSourceDlg::RefillBackupCombo(const QStringList &dirs)
{
    while (m_backupCombo->count() > 0)
        m_backupCombo->removeItem(0);
    m_backupCombo->addItems(dirs);
    m_backupCombo->setCurrentIndex(0);
}

void VorlSourceDlg::checkIdentity()
{
    const QString name = m_userCombo->currentText();
    const QString passwd = m_pwdEdit->text();

    UserDb db(userDbPath);
    QString dbDir;
    const int answer = db.CheckLogin(name, passwd, dbDir);
    if (answer == -2) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("密码不符"),
                             QMessageBox::Ok, QMessageBox::NoButton);
        m_pwdEdit->clear();
        m_pwdEdit->setFocus();
        return;
    }
    if (answer != 0) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("无此用户"),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    QStringList dirs = UserDb::SplitDirList(dbDir);
    RefillBackupCombo(dirs);
    m_enFileView->ReConstructEnFileView(dirs);
    m_dirView->RefreshTree(dbDir, true);
    m_enFileView->SetLoggedIn(true);
    m_fileView->SetLoggedIn(true);
    m_statusLabel->setText(QStringLiteral("\t\t%1 %2").arg(name, QStringLiteral("登录成功！")));
    m_pwdEdit->setText(QString());
    m_userName = name;
    m_passwd = passwd;
    m_bLoggedIn = true;
    gotospecialdir(m_curDir);
}

void VorlSourceDlg::ValidateAndConfig()
{
    if (m_bLoggedIn) {
        SetUserInfoDlg dlg(m_userName, this);
        dlg.exec();
        if (!dlg.IsUpdated())
            return;
        const QString dbDir = dlg.GetDbDir();
        // Empty when the password stayed: the dialog never sees the current one.
        const QString newPasswd = dlg.GetPasswd();
        if (!newPasswd.isEmpty())
            m_passwd = newPasswd;
        QStringList dirs = UserDb::SplitDirList(dbDir);
        RefillBackupCombo(dirs);
        m_enFileView->ReConstructEnFileView(dirs);
        return;
    }

    RegisterExtDlg dlg(this);
    dlg.exec();
    if (!dlg.IsSaved())
        return;
    m_userSetBtn->setText(QStringLiteral("用户设置"));
    m_statusLabel->setText(QStringLiteral("\t\t\t请登录用户......."));
    UserDb db(userDbPath);
    QStringList names;
    QStringList records;
    db.ListUsers(names, records);
    m_userCombo->clear();
    m_userCombo->addItems(names);
    m_userCombo->setCurrentIndex(0);
}
