#pragma once

#include "modalanswer.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class AutoModeProgressDialog;
class PreHandleDialog;
class SetEnFileNameDlg;
class Verifydlg;

// Plays the user of a road: answers each modal window that shows (through
// ModalAnswer::Each) according to its kind.
class RoadDriver : public QObject
{
    Q_OBJECT
public:
    struct Box : ModalAnswer::Box
    {
        bool progressVisible = false; // a job's progress dialog was still open
        bool waitCursor = false;      // the wait cursor was still set
    };

    RoadDriver();
    ~RoadDriver() override;

    // Answers; each default is what a user who goes along would do.
    QString nameAnswer;      // typed into the name dialog when not empty
    bool cancelName = false; // close the name dialog without confirming
    QString passwordAnswer;  // typed into the password dialog
    bool cancelPassword = false;
    QMessageBox::StandardButton stopAnswer = QMessageBox::Yes;
    bool cancelTidyUp = false; // press Cancel as soon as the tidy-up dialog shows
    // Called with the progress dialog once it shows.
    std::function<void(AutoModeProgressDialog *)> onProgress;

    // What the user saw.
    QStringList kinds; // "name", "tidy", "progress", "box", "password" in order
    QString proposedName;
    QList<Box> boxes;
    QStringList progressTitles;
    QList<bool> progressWaitCursor; // the wait cursor showed with the dialog
    QList<int> progressValueAtClose;

    // With TOLVA_SHOTS naming a folder, saves a picture of the whole screen
    // there (for looking at a road on a real display).
    static void Shot(const QString &name);

    // Presses the Cancel button of a progress dialog (its canceled()).
    static void PressCancel(AutoModeProgressDialog *progress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Answer(QWidget *modal);
};
