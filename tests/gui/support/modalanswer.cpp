#include "modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

namespace ModalAnswer {

namespace {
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

void NextBox(Box *box)
{
    Next<QMessageBox>([box](QMessageBox *mb) {
        box->seen = true;
        box->title = mb->windowTitle();
        box->text = mb->text();
        box->icon = mb->icon();
        box->buttons = mb->standardButtons();
        if (QAbstractButton *ok = mb->button(QMessageBox::Ok))
            ok->click();
        else
            mb->reject();
    });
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

} // namespace ModalAnswer
