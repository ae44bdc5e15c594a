#pragma once

#include "jobowner.h"

#include <QList>
#include <QMetaObject>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QVBoxLayout;

class AutoModeProgressDialog;
class BarCellDelegate;
class ContainView;
class EncryptThread;
class QImage;
class DirectoryView;
class EnFileInfoView;
class FileDetailModel;
class FileInfoView;
class RateLimiter;

namespace Ui {
class VorlSourceDlg;
}

// Full path of the user database file, set once while the working widget is
// built; every UserDb of the program is opened on it.
extern QString userDbPath;

// The working surface inside the main window: the log-in row, the local tree,
// the local file list, the container list, and the table of processed files
// beside the help panel. It keeps the state that the jobs read.
class VorlSourceDlg : public QWidget, public JobOwner
{
    Q_OBJECT

public:
    explicit VorlSourceDlg(QWidget *parent = nullptr);
    ~VorlSourceDlg() override;

    void SetBackgroundStyle();

    // JobOwner
    QString GetCurDir() const override { return m_curDir; }
    QString GetBackupDir() const override { return m_backupDir; }
    QString GetEnFileName() const override { return m_enFileName; }
    int GetCryptMode() const override { return m_mode; }
    QString GetLoginUser() const override { return m_userName; }
    QString GetLoginPasswd() const override { return m_passwd; }
    QStringList &FileList() override { return m_fileList; }
    quint64 &TotalSize() override { return m_totalSize; }
    QObject *OwnerObject() override { return this; }
    // Keeps the handles of the job's per-file connections for a stop.
    void ConnectJobReports(EncryptThread *job, bool decryption) override;

    // Collects every file below path into list (a file stands for itself),
    // adding each size to m_totalSize; returns the size of list.
    int CollectSourceFiles(QString path, QStringList *list);

signals:
    void EnSrcList(QString &strSrc);
    void Signal_StopConfirmationOfThread();
    void Signal_CancelStopConfirmationOfThread();
    void Signal_SetLabelText(QString szTitle);
    void Signal_SetLabelText(int index);
    void Signal_addRow(QString curDir);
    void Signal_ReConstructEnDir(QStringList bfDigList);

public slots:
    void Slot_UpdateThumbnail(QString curfile);
    void Slot_Encript(QString &strSrc, QString &szDest);
    void Slot_Decription(QString &enFile);
    void gotoupdir();
    void updateFileTableItems(QModelIndex index);
    void on_FileInfoCell_DoubleClicked(QModelIndex index);
    void SlotOnStopStopThread();
    void InsertPro(int row, int filelen);
    void HandlePro(int row, int nSize);
    void AddRowDec(QString szCreateTime, QString curDecfile, int nSize);
    void gotospecialdir(int index);
    void gotospecialdir(QString &strDir);
    void UpdateEnFileView();
    void ForceStopHanldeData();
    void CountOver(bool bOver);
    void AddRowEn(QString file);
    void ValidateAndConfig();
    void checkIdentity();

private:
    friend class TestVorlSourceDlg;
    friend class TestVorlSourceDlgLogin;
    friend class TestRoads;
    friend class TestProcessedTable;
    friend class Showthumbnail;

    // The container job's side of the progress dialog and of the stop
    // protocol; the same for both roads.
    void ConnectJob(EncryptThread *job, AutoModeProgressDialog *progress);
    // Waits for the job's end and tells the user when it failed.
    void ReportJobFailure(EncryptThread *job);
    void ClearProcessedTable();
    // Shows a picture loaded elsewhere, scaled to the preview label.
    void ShowPreview(const QImage &image);
    // Builds the preview of m_previewFile.
    void BuildPreview();
    // The previews and the scrolling that a job's reports still owe.
    void CatchUpWithJob();
    // A bar has left its cell; a reference to it is no longer one to the
    // bar of the file in progress.
    void ForgetBar(QProgressBar *bar);
    void CollectInto(const QString &path, QStringList *list, QSet<QString> *walking);

    void CreateWidgets();
    void CreateLayout();
    void ConnectSignals();

    // Points the local file list at a folder. Rows hidden for the folder
    // shown before are shown again first: the view hides rows by number, so
    // they would otherwise hide unrelated entries of the new folder.
    void ShowInFileList(const QString &path);
    // While a user is logged in, the user's backup directories are not listed
    // among the entries of the folder that the local file list shows.
    void HideBackupDirs();
    // Replaces the backup combo's items by `dirs`, the first one current.
    void RefillBackupCombo(const QStringList &dirs);

    QString m_curDir;
    QString m_backupDir;
    QStringList m_fileList;
    quint64 m_totalSize = 0;
    ContainView *m_containView = nullptr;
    QLabel *m_helpLabel = nullptr;
    QString m_enFileName;
    std::unique_ptr<Ui::VorlSourceDlg> ui;
    QHBoxLayout *m_topLayout = nullptr;
    QGroupBox *m_topBox = nullptr;
    QLabel *m_userLabel = nullptr;
    QLabel *m_pwdLabel = nullptr;
    QComboBox *m_userCombo = nullptr;
    QLineEdit *m_pwdEdit = nullptr;
    QPushButton *m_loginBtn = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_userSetBtn = nullptr;
    QLabel *m_pathLabel = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QVBoxLayout *m_treeLayout = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QSplitter *m_splitter = nullptr;
    QGroupBox *m_treeBox = nullptr;
    QGroupBox *m_listBox = nullptr;
    DirectoryView *m_dirView = nullptr;
    QPushButton *m_upBtn = nullptr;
    QHBoxLayout *m_upLayout = nullptr;
    FileInfoView *m_fileView = nullptr;
    EnFileInfoView *m_enFileView = nullptr;
    QRadioButton *m_encRadio = nullptr;
    QRadioButton *m_diffRadio = nullptr;
    QComboBox *m_backupCombo = nullptr;
    QVBoxLayout *m_encLayout = nullptr;
    QHBoxLayout *m_modeLayout = nullptr;
    QGroupBox *m_encBox = nullptr;
    QGroupBox *m_helpBox = nullptr;
    QHBoxLayout *m_bottomLayout = nullptr;
    QGroupBox *m_bottomBox = nullptr;
    bool m_bRowsDone = false;
    QString m_userName;
    QString m_passwd;
    QString m_dbName;
    int m_mode = 0;
    QStringList m_nameFilters;
    FileDetailModel *m_fileModel = nullptr;
    QModelIndex m_lastIndex;
    bool m_bLoggedIn = false;
    QPointer<QProgressBar> m_proBar;
    int m_proMax = 0;
    int m_proTotal = 0;
    BarCellDelegate *m_barDelegate = nullptr;
    // The preview is built for the file reported last, a few times a second
    // at most: decoding every file reported kept the GUI thread behind a job
    // of many small files. Likewise the table scrolls to the file in
    // progress: scrolling for every file repainted the table each time.
    QString m_previewFile;
    RateLimiter *m_preview = nullptr;
    RateLimiter *m_follow = nullptr;
    // A bar's new value is painted a few dozen times a second at most: a
    // large file's blocks changed it thousands of times a second.
    RateLimiter *m_barPaint = nullptr;
    QPointer<QProgressBar> m_paintBar;
    // The per-file connections of the container job built last; a confirmed
    // stop of that job cuts them.
    QPointer<EncryptThread> m_reportingJob;
    QList<QMetaObject::Connection> m_jobReports;
    // A road is running: it waits in modal dialogs and nested event loops,
    // and no second road may start meanwhile.
    bool m_bRoadRunning = false;
};
