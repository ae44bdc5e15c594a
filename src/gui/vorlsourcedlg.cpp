#include "vorlsourcedlg.h"
#include "ui_vorlsourcedlg.h"

#include "addrowthread.h"
#include "analysisreports.h"
#include "analysisselectsrcthread.h"
#include "automodeprogressdialog.h"
#include "barcelldelegate.h"
#include "containview.h"
#include "createmessagebox.h"
#include "directorymodel.h"
#include "directoryview.h"
#include "encheader.h"
#include "encryptreports.h"
#include "encryptthread.h"
#include "enfileinfoview.h"
#include "fileinfoview.h"
#include "platforminfo.h"
#include "prehandledialog.h"
#include "ratelimiter.h"
#include "registerextdlg.h"
#include "setenfilenamedlg.h"
#include "setuserinfodlg.h"
#include "userdb.h"
#include "verifydlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSplitter>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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

VorlSourceDlg::~VorlSourceDlg() = default;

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
    // A restore writes the time as "yyyy-MM-dd hh:mm:ss"; the default width
    // broke it onto two lines.
    m_containView->setColumnWidth(
        2,
        m_containView->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    m_containView->horizontalHeader()->setStretchLastSection(true);
    m_barDelegate = new BarCellDelegate(m_containView);
    m_containView->setItemDelegateForColumn(3, m_barDelegate);
    connect(m_barDelegate, &BarCellDelegate::BarReleased, this, &VorlSourceDlg::ForgetBar);
    m_preview = new RateLimiter(
        250, [this] { BuildPreview(); }, this);
    m_barPaint = new RateLimiter(
        40,
        [this] {
            if (m_paintBar)
                m_paintBar->update();
        },
        this);
    m_follow = new RateLimiter(
        100, [this] { m_containView->scrollTo(m_containView->currentIndex()); }, this);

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

    m_fileModel = new FileDetailModel(this);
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
    connect(m_enFileView, &EnFileInfoView::EnSrcList, this, &VorlSourceDlg::Slot_Encript);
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
    // The current entry belonged to the folder left; type-ahead and the
    // arrow keys start from it, so they would search that folder. Without
    // one they start at the first entry of the new folder. Nothing is
    // selected and nothing scrolls.
    m_fileView->selectionModel()->clearCurrentIndex();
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

    QString dbDir;
    int answer = -1;
    {
        // Released before the steps below open their own: a database object
        // that still holds the connection when the next one replaces it makes
        // Qt warn that the connection is still in use.
        UserDb db(userDbPath);
        answer = db.CheckLogin(name, passwd, dbDir);
    }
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

// ---- roads: encryption, decryption, stop confirmation, table of processed files ----

namespace {

// The size of a file as QFileInfo::size gives it (through a link, 0 when it
// cannot be looked at), with one look and nothing built around it: a row is
// added for every file of a backup, and on many small files that look was
// most of the row's time.
qint64 SizeOnDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
#else
    return QFileInfo(path).size();
#endif
}

// A restore is offered only for a file whose header carries the container
// signatures; anything else is refused before the password is asked for.
bool IsContainerFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(EncHeader::Size);
    if (bytes.size() < EncHeader::Size)
        return false;
    return EncHeader::fromBytes(bytes.constData(), bytes.size()).SignaturesMatch();
}

} // namespace

void VorlSourceDlg::Slot_Encript(QString &strSrc, QString &szDest)
{
    Q_UNUSED(szDest); // the container always goes into the current backup directory
    // A road waits in modal dialogs and nested loops; a second drop reaching
    // the widget meanwhile must not start a second chain.
    if (m_bRoadRunning)
        return;
    const QScopedValueRollback<bool> running(m_bRoadRunning, true);

    CountOver(false);
    m_mode = 0;
    m_totalSize = 0;

    // Every path of the payload is followed by ";".
    QString payload = strSrc;
    payload.chop(1);
    const QStringList srcList =
        payload.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);

    if (srcList.size() == 1 || QDir(m_curDir).isRoot())
        m_enFileName = QFileInfo(srcList.at(0)).baseName();
    else
        m_enFileName = QFileInfo(m_curDir).baseName();

    {
        SetEnFileNameDlg nameDlg(m_enFileName, nullptr);
        nameDlg.exec();
        if (!nameDlg.IsAccepted())
            return;
        m_enFileName = nameDlg.GetFileName();
    }

    m_fileList.clear();
    auto *analysis = new AnalysisSelectSrcThread(srcList, this);
    PreHandleDialog preDlg(QStringLiteral("数据整理......"), nullptr);
    ClearProcessedTable();

    // The walk's reports come through its relay, in the order it made them.
    const AnalysisReports *walk = analysis->reports();
    connect(walk, qOverload<int>(&AnalysisReports::Signal_SetLabelText), &preDlg,
            &PreHandleDialog::setValue);
    connect(walk, &AnalysisReports::Signal_QuitDialog, &preDlg, &QDialog::accept);
    connect(walk, qOverload<const QString &>(&AnalysisReports::Signal_SetLabelText), &preDlg,
            &PreHandleDialog::setLabelText);
    connect(preDlg.GetCancelButton(), &QPushButton::clicked, analysis,
            &StopableThread::Slot_WaitForConfirmStop);
    connect(analysis, &StopableThread::Signal_WaitForConfirmStop, this,
            &VorlSourceDlg::SlotOnStopStopThread);
    connect(this, &VorlSourceDlg::Signal_StopConfirmationOfThread, analysis,
            &StopableThread::Slot_ConfirmStop);
    connect(this, &VorlSourceDlg::Signal_CancelStopConfirmationOfThread, analysis,
            &StopableThread::Slot_ContinueProcessing);

    analysis->start(QThread::InheritPriority);
    preDlg.exec();
    // The dialog may have been closed by Escape while the walk goes on; the
    // walk owns the file list and the total until it has finished.
    analysis->wait();
    if (analysis->IsStopped() || m_fileList.isEmpty())
        return;

    auto *rows = new AddRowThread(this);
    {
        // The rows and the end arrive as events, so the GUI thread keeps
        // delivering them while it waits; user input stays blocked.
        QEventLoop rowsLoop;
        connect(rows->reports(), &AddRowReports::Signal_QuitDialog, &rowsLoop,
                [&rowsLoop](bool bOver) {
                    if (bOver)
                        rowsLoop.quit();
                });
        rows->start(QThread::InheritPriority);
        while (!m_bRowsDone)
            rowsLoop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    auto *job = new EncryptThread(m_fileList, this);
    AutoModeProgressDialog progress(QStringLiteral("加密备份......"), nullptr);
    progress.init(m_totalSize);
    progress.setRange(0, 100);
    progress.setValue(0);
    ConnectJob(job, &progress);

    job->start(QThread::InheritPriority);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress.exec();
    QApplication::restoreOverrideCursor();
    CatchUpWithJob();
    ReportJobFailure(job);
}

void VorlSourceDlg::Slot_Decription(QString &enFile)
{
    if (m_bRoadRunning)
        return;
    const QScopedValueRollback<bool> running(m_bRoadRunning, true);

    ClearProcessedTable();

    if (!IsContainerFile(enFile)) {
        QMessageBox::warning(this, QStringLiteral("警告"),
                             QStringLiteral("文件不是备份文件，不能恢复：%1").arg(enFile),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    // The typed text is checked against the container's own password; the
    // password of the logged-in user, which the next backup stores, stays.
    {
        Verifydlg verify(ReadEncPassword(enFile), this, this);
        verify.exec();
        if (!verify.IsVerified())
            return;
    }

    m_mode = 1;
    auto *job = new EncryptThread(enFile, this);
    AutoModeProgressDialog progress(QStringLiteral("解密备份......"), nullptr);
    m_totalSize = static_cast<quint64>(QFileInfo(enFile).size());
    progress.init(m_totalSize);
    progress.setRange(0, 100);
    progress.setValue(0);
    ConnectJob(job, &progress);

    job->start(QThread::InheritPriority);
    progress.exec();
    CatchUpWithJob();
    ReportJobFailure(job);
}

void VorlSourceDlg::ConnectJob(EncryptThread *job, AutoModeProgressDialog *progress)
{
    // Through the job's relay, like the per-file slots, so that the dialog
    // and the table take the reports in the one order the job made them.
    const EncryptReports *reports = job->reports();
    connect(reports, &EncryptReports::Signal_SuccessEncriptAdding, progress,
            qOverload<int>(&QProgressDialog::setValue));
    connect(reports, &EncryptReports::Signal_QuitDialog, progress, &QDialog::accept);
    connect(reports, &EncryptReports::Signal_CalculatedEncriptSize, progress,
            &AutoModeProgressDialog::setValueUint64);
    connect(reports, &EncryptReports::Signal_SetLabelText, progress,
            &AutoModeProgressDialog::setLabelText);
    connect(progress, &QProgressDialog::canceled, job, &StopableThread::Slot_WaitForConfirmStop);
    connect(job, &StopableThread::Signal_WaitForConfirmStop, this,
            &VorlSourceDlg::SlotOnStopStopThread);
    connect(this, &VorlSourceDlg::Signal_StopConfirmationOfThread, job,
            &StopableThread::Slot_ConfirmStop);
    connect(this, &VorlSourceDlg::Signal_CancelStopConfirmationOfThread, job,
            &StopableThread::Slot_ContinueProcessing);
}

void VorlSourceDlg::ConnectJobReports(EncryptThread *job, bool decryption)
{
    m_reportingJob = job;
    m_jobReports = ConnectPerFileSlots(job, this, decryption);
}

void VorlSourceDlg::ReportJobFailure(EncryptThread *job)
{
    // Its last act closed the dialog; the outcome is final once it has ended.
    job->wait();
    if (job->outcome() != EncryptThread::Outcome::Failed)
        return;
    QMessageBox::warning(this, QStringLiteral("警告"), job->failureReason(), QMessageBox::Ok,
                         QMessageBox::NoButton);
}

void VorlSourceDlg::ClearProcessedTable()
{
    // All rows at once: removing row 0 until none is left moves every
    // remaining row each time, seconds for a table of thousands of files.
    m_containView->setRowCount(0);
}

void VorlSourceDlg::SlotOnStopStopThread()
{
    QObject *from = sender();
    auto *job = qobject_cast<EncryptThread *>(from);
    QString title;
    QString text;
    if (job != nullptr) {
        title = QStringLiteral("停止加密");
        text = QStringLiteral("终止加密进程, , 确定?");
    } else if (qobject_cast<AnalysisSelectSrcThread *>(from) != nullptr) {
        title = QStringLiteral("停止数据整理");
        text = QStringLiteral("是否确定退出数据整理?");
    } else {
        return;
    }

    std::unique_ptr<QMessageBox> box(CreateMessageBox(3, title, text, QString()));
    const int answer = box->exec();
    if (answer == QMessageBox::No) {
        emit Signal_CancelStopConfirmationOfThread();
        return;
    }
    if (job != nullptr) {
        // Cut first: whatever the job still sends adds no row, drives no bar
        // and changes no preview. What it sent before is delivered first, as
        // queued signals would have been.
        job->reports()->Flush();
        if (job == m_reportingJob) {
            for (const QMetaObject::Connection &link : std::as_const(m_jobReports))
                disconnect(link);
            m_jobReports.clear();
        }
    }
    emit Signal_StopConfirmationOfThread();
    m_proMax = 0;
    m_proTotal = 0;
}

void VorlSourceDlg::CountOver(bool bOver)
{
    m_bRowsDone = bOver;
}

void VorlSourceDlg::UpdateEnFileView()
{
    gotospecialdir(m_backupCombo->currentIndex());
}

void VorlSourceDlg::ForceStopHanldeData() {}

void VorlSourceDlg::AddRowEn(QString file)
{
    const int row = m_containView->rowCount();
    m_containView->insertRow(row);
    auto *nameItem = new QTableWidgetItem(file);
    nameItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *sizeItem = new QTableWidgetItem(QString::number(SizeOnDisk(file)));
    sizeItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_containView->setItem(row, 0, nameItem);
    m_containView->setItem(row, 1, sizeItem);
}

void VorlSourceDlg::AddRowDec(QString szCreateTime, QString curDecfile, int nSize)
{
    const int row = m_containView->rowCount();
    m_containView->insertRow(row);
    auto *nameItem = new QTableWidgetItem(curDecfile);
    nameItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The signal carries the container's unsigned 32-bit size in an int: a
    // file over 2 GiB arrives negative.
    auto *sizeItem = new QTableWidgetItem(QString::number(static_cast<quint32>(nSize)));
    sizeItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *timeItem = new QTableWidgetItem(szCreateTime);
    timeItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_containView->setItem(row, 0, nameItem);
    m_containView->setItem(row, 1, sizeItem);
    m_containView->setItem(row, 2, timeItem);
}

void VorlSourceDlg::InsertPro(int row, int filelen)
{
    // The bar of the file before shows its last value, also when it stays.
    m_barPaint->Flush();
    m_proMax = filelen;
    m_proBar = nullptr;
    // A cell that does not exist would leave the bar without an owner.
    if (row < 0 || row >= m_containView->rowCount())
        return;
    // A bar that stands in this cell already starts anew; otherwise one that
    // an earlier file left is reused. setCellWidget places it without laying
    // the table out: a restore has just added the row.
    auto *bar = qobject_cast<QProgressBar *>(m_containView->cellWidget(row, 3));
    const bool standing = bar != nullptr;
    if (!standing)
        bar = m_barDelegate->TakeBar(m_containView->viewport());
    // Set up while hidden: a shown bar repaints at once on each change, and
    // one placed in its cell already is not moved when it is shown there.
    bar->setRange(0, filelen);
    bar->setValue(0);
    if (!standing) {
        bar->setGeometry(m_containView->visualRect(m_containView->model()->index(row, 3)));
        m_containView->setCellWidget(row, 3, bar);
    }
    m_proBar = bar;
}

void VorlSourceDlg::HandlePro(int row, int nSize)
{
    m_proTotal += nSize;
    // One selection change per file, not one per block; the scrolling to
    // it follows a few times a second.
    if (m_containView->currentRow() != row || m_containView->currentColumn() != 3) {
        const bool autoScroll = m_containView->hasAutoScroll();
        m_containView->setAutoScroll(false);
        m_containView->setCurrentCell(row, 3);
        m_containView->setAutoScroll(autoScroll);
        m_follow->Request();
    }
    if (m_proBar) {
        // QProgressBar repaints at once on a visible change; with updates
        // held, the bar gets an ordinary update, only when its percentage or
        // its filled width changes, and a few dozen times a second at most:
        // an update per block of a large file repainted the window thousands
        // of times a second.
        QProgressBar *bar = m_proBar;
        const auto shown = [bar] {
            const qint64 span = qMax<qint64>(1, qint64(bar->maximum()) - bar->minimum());
            const qint64 done = qBound<qint64>(0, qint64(bar->value()) - bar->minimum(), span);
            return std::pair<qint64, qint64>(done * 100 / span, done * bar->width() / span);
        };
        const std::pair<qint64, qint64> before = shown();
        bar->setAttribute(Qt::WA_UpdatesDisabled, true);
        bar->setValue(m_proTotal);
        bar->setAttribute(Qt::WA_UpdatesDisabled, false);
        if (shown() != before) {
            m_paintBar = bar;
            m_barPaint->Request();
        }
    }
    if (static_cast<qint64>(m_proMax) - m_proTotal > 0)
        return;
    // The cell lets its bar go; the status column's delegate keeps it,
    // hidden, for a later file.
    m_containView->QAbstractItemView::closePersistentEditor(m_containView->model()->index(row, 3));
    m_proBar = nullptr;
    m_proTotal = 0;
    m_proMax = 0;
}

void VorlSourceDlg::Slot_UpdateThumbnail(QString curfile)
{
    m_previewFile = curfile;
    m_preview->Request();
}

void VorlSourceDlg::CatchUpWithJob()
{
    m_preview->Flush();
    m_follow->Flush();
    m_barPaint->Flush();
}

void VorlSourceDlg::BuildPreview()
{
    const QSize target = m_helpLabel->size();
    // The reader is chosen from the file's content. Readers that can decode
    // straight to the label's size (JPEG) do so, which spares decoding a
    // large photo whole in the GUI thread for a 320 x 200 preview.
    QImageReader reader(m_previewFile);
    if (reader.canRead() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(target);
    const QImage image = reader.read();
    QPixmap picture;
    if (!image.isNull())
        picture = QPixmap::fromImage(image, Qt::AutoColor);
    if (picture.isNull()) {
        picture = QPixmap(target);
        picture.fill(Qt::black);
    }
    m_helpLabel->setPixmap(picture.scaled(target.width(), target.height(), Qt::IgnoreAspectRatio,
                                          Qt::FastTransformation));
}

void VorlSourceDlg::ForgetBar(QProgressBar *bar)
{
    if (m_proBar == bar)
        m_proBar = nullptr;
}

void VorlSourceDlg::ShowPreview(const QImage &image)
{
    m_helpLabel->setPixmap(
        QPixmap::fromImage(image).scaled(m_helpLabel->width(), m_helpLabel->height(),
                                         Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

int VorlSourceDlg::CollectSourceFiles(QString path, QStringList *list)
{
    QSet<QString> walking;
    CollectInto(path, list, &walking);
    return list->size();
}

void VorlSourceDlg::CollectInto(const QString &path, QStringList *list, QSet<QString> *walking)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        // A link leading back into a folder being walked would never end.
        const QString canonical = info.canonicalFilePath();
        if (walking->contains(canonical))
            return;
        walking->insert(canonical);
        const QFileInfoList entries = QDir(path).entryInfoList();
        for (const QFileInfo &entry : entries) {
            if (entry.fileName() == QLatin1String(".") || entry.fileName() == QLatin1String(".."))
                continue;
            CollectInto(entry.filePath(), list, walking);
        }
        walking->remove(canonical);
        return;
    }
    m_totalSize += static_cast<quint64>(info.size());
    list->append(path);
    emit Signal_SetLabelText(path);
    emit Signal_addRow(path);
}
