/*
 * Answers modal windows by polling QApplication::activeModalWidget() from Qt timers. Poll checks
 * once per 10 ms single shot and schedules itself again, and Next, NextBox and NextDirectory are
 * built on it; the generation counter lets StopAll cancel every pending poll at once. Each instead
 * keeps one repeating timer and its own list of windows already answered.
 */
#include "modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace ModalAnswer {

namespace {
// Bumped by StopAll; each pending Poll captured the value it started with and gives up as soon as
// the two differ.
int generation = 0;
}

void StopAll()
{
    ++generation;
}

void Poll(const std::function<bool(QWidget *)> &match,
          const std::function<void(QWidget *)> &handler, int triesLeft)
{
    const int mine = generation;
    // With the default 1000 tries spaced 10 ms apart, a poll looks for its window for at least
    // about ten seconds, then drops out without calling handler.
    QTimer::singleShot(10, [=] {
        if (mine != generation)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && match(modal)) {
            handler(modal);
            return;
        }
        if (triesLeft > 0)
            Poll(match, handler, triesLeft - 1);
    });
}

void AnswerBox(QMessageBox *mb, Box *box, QMessageBox::StandardButton button)
{
    box->seen = true;
    box->title = mb->windowTitle();
    box->text = mb->text();
    box->icon = mb->icon();
    box->buttons = mb->standardButtons();
    QAbstractButton *pressed = mb->button(button);
    if (pressed == nullptr)
        pressed = mb->button(QMessageBox::Ok);
    if (pressed != nullptr)
        pressed->click();
    else
        mb->reject();
}

void NextBox(Box *box, QMessageBox::StandardButton button)
{
    Next<QMessageBox>([box, button](QMessageBox *mb) { AnswerBox(mb, box, button); });
}

void NextDirectory(const QString &path, DirDialog *seen, const std::function<void()> &beforeAccept)
{
    Next<QFileDialog>([=](QFileDialog *fd) {
        if (seen) {
            seen->seen = true;
            seen->caption = fd->windowTitle();
            seen->startDir = fd->directory().absolutePath();
            seen->dirsOnly = fd->testOption(QFileDialog::ShowDirsOnly);
        }
        // An empty path cancels the dialog, but only after what it showed has been recorded.
        if (path.isEmpty()) {
            fd->reject();
            return;
        }
        fd->setDirectory(path);
        if (beforeAccept)
            QObject::connect(fd, &QFileDialog::fileSelected, fd,
                             [beforeAccept] { beforeAccept(); });
        static_cast<QDialog *>(fd)->accept(); // runs the file dialog's own checks
    });
}

void Each(QObject *context, const std::function<void(QWidget *)> &handler)
{
    auto *timer = new QTimer(context);
    // Shared by every timeout; a QPointer turns null once its window is destroyed, so a new window
    // at a reused address is not taken for one already answered.
    auto answered = std::make_shared<QList<QPointer<QWidget>>>();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, context, [context, handler, answered] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        for (const QPointer<QWidget> &done : std::as_const(*answered)) {
            if (done == modal)
                return;
        }
        answered->append(modal);
        QPointer<QWidget> guard(modal);
        // From a timer call of its own: the answer may run a nested modal
        // loop, and this timer must stay free to answer what that shows.
        QTimer::singleShot(0, context, [handler, guard] {
            if (guard)
                handler(guard);
        });
    });
    timer->start();
}

} // namespace ModalAnswer
