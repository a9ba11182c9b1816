// A session of the program with every dialog it shows, for the test that
// checks the user's profile is left alone: the thirteen windows are made and
// the start window and the editor shown, then each kind of message box, the
// open and the save file dialogs (the latter answered with an existing file,
// so the overwrite question comes too), the print dialog and the print
// preview. Each dialog is closed by a timer as soon as it is up, after its
// texts have been printed ("<dialog>: <texts>"), so the test also sees which
// language Qt's dialogs speak. Exits 0 when every dialog came up.
//   dialog_session <program folder>
#include "app/desktop_services_ui.h"
#include "app/desktop_setup_ui.h"
#include "app/program_ui.h"
#include "app/start_window.h"
#include "editor/editor_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace scaffaro;

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString buttonTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty())
            texts << b->text();
    return texts.join(u'|');
}

// Every text a dialog holds, shown or on a tab not yet chosen: tabs, buttons,
// group titles, labels, tips, list entries and the cells of its views.
QString allTexts(QWidget& dialog)
{
    QStringList texts;
    for (const QTabWidget* tabs : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    for (const QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        texts << b->text() << b->toolTip();
    for (const QGroupBox* g : dialog.findChildren<QGroupBox*>())
        texts << g->title();
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        texts << l->text();
    for (const QWidget* w : dialog.findChildren<QWidget*>())
        texts << w->toolTip();
    for (const QComboBox* c : dialog.findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* model = view->model();
        if (!model)
            continue;
        // The file list fills itself from a thread: wait for its rows.
        for (int wait = 0; wait < 100 && model->rowCount(view->rootIndex()) == 0; ++wait) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
            texts << model->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < std::min(model->rowCount(view->rootIndex()), 50); ++r)
            for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
                texts << model->index(r, c, view->rootIndex()).data().toString();
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts.join(u'|');
}

QString labelTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty())
            texts << l->text();
    return texts.join(u'|');
}

// Closes whatever modal dialog is up, saying what it was.
class DialogCloser : public QObject {
public:
    QString existingFile;
    int closed = 0;

    DialogCloser()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &DialogCloser::closeModal);
        m_timer.start();
    }

private:
    void closeModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_handled)
            return;
        m_handled = modal;
        // Answered from the event loop, not from this timer: an answer may
        // open the next dialog (the overwrite question) and wait in it.
        QMetaObject::invokeMethod(
            this,
            [this, modal = QPointer<QWidget>(modal)] {
                if (modal)
                    answer(modal);
            },
            Qt::QueuedConnection);
    }

    void answer(QWidget* modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            say(QStringLiteral("message: ") + box->text() + QStringLiteral(" [") +
                buttonTexts(*box) + u']');
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            (yes ? yes : ok ? ok : box->buttons().constFirst())->click();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            say(QStringLiteral("file dialog: ") + labelTexts(*files) + QStringLiteral(" [") +
                buttonTexts(*files) + u']');
            say(QStringLiteral("file dialog texts: ") + allTexts(*files));
            if (files->acceptMode() == QFileDialog::AcceptSave) {
                files->selectFile(existingFile);
                static_cast<QDialog*>(files)->accept();
            } else {
                files->reject();
            }
        } else if (auto* print = qobject_cast<QPrintDialog*>(modal)) {
            say(QStringLiteral("print dialog: ") + print->windowTitle() + QStringLiteral(" [") +
                buttonTexts(*print) + u']');
            say(QStringLiteral("print dialog texts: ") + allTexts(*print));
            // Its printer's properties, a dialog of their own with three tabs.
            if (auto* properties = print->findChild<QAbstractButton*>(QStringLiteral("properties"));
                properties && properties->isEnabled())
                properties->click();
            print->reject();
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            say(QStringLiteral("window: ") + other->windowTitle());
            say(QStringLiteral("window texts: ") + allTexts(*other));
            other->reject();
        } else {
            return;
        }
        ++closed;
    }

    QTimer m_timer;
    QPointer<QWidget> m_handled;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scaffaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!SetUpDesktop())
        say(QStringLiteral("no Italian translation of Qt"));

    DesktopServices services;
    Program program(services);
    program.startWindow().show();
    program.editor().show();

    // The open dialog starts in the working folder: give it a folder to list.
    if (!QDir().mkpath(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/Copertine_Libri")) ||
        !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 4;
    DialogCloser closer;
    closer.existingFile = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/Foto.jpg");
    QFile existing(closer.existingFile);
    if (!existing.open(QIODevice::WriteOnly) || existing.write("jpeg") != 4)
        return 3;
    existing.close();

    for (const MessageKind kind :
         {MessageKind::Warning, MessageKind::Error, MessageKind::Information,
          MessageKind::Confirmation, MessageKind::Plain})
        services.showMessage(kind, QStringLiteral("Prima frase.\n\r\n\rSeconda frase."));
    services.getOpenFileName(
        {QStringLiteral("Carica foto"), {QStringLiteral("Immagine JPEG (*.jpg *.jpeg)")}, {}, {}});
    const QString saved = services.getSaveFileName({QStringLiteral("Salva foto"),
                                                    {QStringLiteral("Immagine JPEG (*.jpg)")},
                                                    QStringLiteral("Foto.jpg"),
                                                    QStringLiteral("jpg")});
    say(QStringLiteral("saved as: ") + saved);
    PrintJob job{QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()),
                 [](QPagedPaintDevice& device) {
                     QPainter painter(&device);
                     painter.drawText(100, 100, QStringLiteral("Scaffaro"));
                     return true;
                 }};
    services.print(job);
    services.preview(job);
    // 5 boxes, 2 file dialogs, the overwrite question, the print dialog and
    // its printer's properties, the preview.
    say(QStringLiteral("closed: %1").arg(closer.closed));
    return closer.closed == 11 ? 0 : 1;
}
