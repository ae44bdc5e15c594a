/*
 * Drives a road's dialogs for widget tests. ModalAnswer::Each hands every modal window to Answer,
 * which picks a reply by the window's class from the public answer fields. Alongside it, an
 * application-wide event filter logs each window's kind on Show and the progress value on Hide.
 * The two paths run apart, so kinds also lists windows that closed before the timer found them.
 * Shot and PressCancel are static and need no driver.
 */
#include "roaddriver.h"

#include "automodeprogressdialog.h"
#include "prehandledialog.h"
#include "setenfilenamedlg.h"
#include "verifydlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Matches the label exactly; returns null when no button does.
QPushButton *ButtonWithText(QWidget *dialog, const QString &text)
{
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// True only while an override cursor is set and the one on top is the wait cursor.
bool WaitCursorSet()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// Scans every top-level widget, so a progress dialog counts even when a message box is the active
// modal window.
bool ProgressVisible()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        if (qobject_cast<AutoModeProgressDialog *>(w) != nullptr && w->isVisible())
            return true;
    }
    return false;
}

} // namespace

RoadDriver::RoadDriver()
{
    ModalAnswer::Each(this, [this](QWidget *modal) { Answer(modal); });
    // Quick dialogs may close before the timer looks; what shows is seen here.
    qApp->installEventFilter(this);
}

RoadDriver::~RoadDriver() = default;

void RoadDriver::Shot(const QString &name)
{
    const QString dir = qEnvironmentVariable("TOLVA_SHOTS");
    if (dir.isEmpty())
        return;
    // Lets pending paint events run first, so the picture shows the current state.
    QCoreApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name +
                                                         QStringLiteral(".png"));
}

void RoadDriver::PressCancel(AutoModeProgressDialog *progress)
{
    Shot(QStringLiteral("progress-with-bar"));
    if (QPushButton *cancel = progress->findChild<QPushButton *>())
        cancel->click();
}

void RoadDriver::Answer(QWidget *modal)
{
    if (auto *nameDlg = qobject_cast<SetEnFileNameDlg *>(modal)) {
        auto *edit = nameDlg->findChild<QLineEdit *>();
        // The proposed name is kept even when the dialog is then cancelled.
        proposedName = edit->text();
        if (cancelName) {
            nameDlg->reject();
            return;
        }
        if (!nameAnswer.isEmpty())
            edit->setText(nameAnswer);
        ButtonWithText(nameDlg, QStringLiteral("确定"))->click();
        return;
    }
    if (auto *tidy = qobject_cast<PreHandleDialog *>(modal)) {
        Shot(QStringLiteral("tidy-up"));
        if (cancelTidyUp)
            tidy->GetCancelButton()->click();
        return;
    }
    // Left alone here; tests reach the progress dialog through onProgress or PressCancel.
    if (auto *progress = qobject_cast<AutoModeProgressDialog *>(modal)) {
        Q_UNUSED(progress);
        return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // Pictures are numbered by how many boxes came before, so the first is box-0.
        Shot(QStringLiteral("box-%1").arg(boxes.size()));
        Box seen;
        seen.progressVisible = ProgressVisible();
        seen.waitCursor = WaitCursorSet();
        // Appended before the answer: pressing a button may run a nested loop.
        boxes << seen;
        // The same stopAnswer is pressed in every box, with AnswerBox's fallback to Ok or reject.
        ModalAnswer::AnswerBox(box, &boxes.last(), stopAnswer);
        return;
    }
    if (auto *verify = qobject_cast<Verifydlg *>(modal)) {
        if (cancelPassword) {
            ButtonWithText(verify, QStringLiteral("取消"))->click();
            return;
        }
        verify->findChild<QLineEdit *>()->setText(passwordAnswer);
        ButtonWithText(verify, QStringLiteral("确定"))->click();
        return;
    }
}

bool RoadDriver::eventFilter(QObject *watched, QEvent *event)
{
    // Only Show and Hide of top-level windows are logged; every event still goes on, since the
    // base eventFilter returns false.
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return QObject::eventFilter(watched, event);
    if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow())
        return QObject::eventFilter(watched, event);
    auto *progress = qobject_cast<AutoModeProgressDialog *>(watched);
    if (event->type() == QEvent::Hide) {
        // One entry per hide, holding the bar's value at that moment.
        if (progress != nullptr)
            progressValueAtClose << progress->value();
        return QObject::eventFilter(watched, event);
    }
    if (qobject_cast<SetEnFileNameDlg *>(watched) != nullptr) {
        kinds << QStringLiteral("name");
    } else if (qobject_cast<PreHandleDialog *>(watched) != nullptr) {
        kinds << QStringLiteral("tidy");
    } else if (progress != nullptr) {
        kinds << QStringLiteral("progress");
        progressTitles << progress->windowTitle();
        progressWaitCursor << WaitCursorSet();
        // Runs from inside the Show event, once for each showing.
        if (onProgress)
            onProgress(progress);
    } else if (qobject_cast<QMessageBox *>(watched) != nullptr) {
        kinds << QStringLiteral("box");
    } else if (qobject_cast<Verifydlg *>(watched) != nullptr) {
        kinds << QStringLiteral("password");
    }
    return QObject::eventFilter(watched, event);
}
