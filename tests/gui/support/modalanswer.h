#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// The one way the widget tests answer the modal windows that a widget opens
// while a test drives it: a timer looks at QApplication::activeModalWidget()
// and hands what it finds to an answer, each from a timer call of its own, so
// that an answer may open a nested modal window that is answered in turn.
namespace ModalAnswer {

// What a message box showed before it was answered.
struct Box
{
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Records what `mb` shows into `box` and presses `button`; Ok when the box
// has no such button, and when it has neither, rejects it.
void AnswerBox(QMessageBox *mb, Box *box, QMessageBox::StandardButton button = QMessageBox::Ok);

// Records the next message box into `box` and presses `button` in it.
void NextBox(Box *box, QMessageBox::StandardButton button = QMessageBox::Ok);

// Calls `handler` with the next active modal widget of type T.
template <typename T> void Next(std::function<void(T *)> handler);

// What a directory dialog showed before it was answered.
struct DirDialog
{
    bool seen = false;
    QString caption;
    QString startDir;
    bool dirsOnly = false;
};

// Answers the next file dialog with `path`, or cancels it when `path` is
// empty. `beforeAccept` runs after the choice is made and before the dialog
// hands it over (to change the disk under the caller).
void NextDirectory(const QString &path, DirDialog *seen = nullptr,
                   const std::function<void()> &beforeAccept = {});

// Hands every modal window that shows to `handler`, each window once, until
// `context` is destroyed.
void Each(QObject *context, const std::function<void(QWidget *)> &handler);

// Stops every answer still waiting for its window.
void StopAll();

// Low-level form: `match` decides, `handler` answers.
void Poll(const std::function<bool(QWidget *)> &match,
          const std::function<void(QWidget *)> &handler, int triesLeft = 1000);

template <typename T> void Next(std::function<void(T *)> handler)
{
    Poll([](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
         [handler](QWidget *w) { handler(qobject_cast<T *>(w)); });
}

} // namespace ModalAnswer
