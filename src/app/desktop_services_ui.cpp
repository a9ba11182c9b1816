/*
 * Implements the program's Services on the desktop with Qt: each call opens a modal Qt window over
 * the active window and turns its result into the program's own answer types. Message boxes get
 * Italian button captions and line breaks normalised by MessageBoxText. The three file dialogs
 * share prepareFileDialog, which forces Qt's own dialog in detail view and widens its list.
 * Printing asks through the print dialog before the job paints, and preview hands the job and
 * these services to ShowPrintPreview.
 */
#include "app/desktop_services_ui.h"

#include "help/misc.h"
#include "print/print_preview_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

namespace scaffaro {

Answer DesktopServices::showMessage(MessageKind kind, const QString& text)
{
    // When no window is active this is null and the box is shown without a parent.
    QWidget* parent = QApplication::activeWindow();
    const QString title = QStringLiteral(" Scaffaro");
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(MessageBoxText(text));
    switch (kind) {
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageKind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // Only a confirmation offers Yes and No; a plain message offers OK alone; a warning, an error
    // or information offers OK and Cancel.
    if (kind == MessageKind::Confirmation)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else if (kind == MessageKind::Plain)
        box.setStandardButtons(QMessageBox::Ok);
    else
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // The program speaks Italian; Qt ships no Italian button texts of its own here.
    const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
        {QMessageBox::Yes, "Sì"},
        {QMessageBox::No, "No"},
        {QMessageBox::Ok, "OK"},
        {QMessageBox::Cancel, "Annulla"}};
    // box.button returns null for a button the box does not carry, so only the captions of the
    // buttons set above are replaced.
    for (const auto& [button, caption] : captions)
        if (QAbstractButton* b = box.button(button))
            b->setText(QString::fromUtf8(caption));
    // Any result other than Yes, No or Cancel, OK included, is reported as Ok.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::Ok;
    }
}

// Walks the text once, writing LF for each CR or LF and skipping the next character when it is the
// partner; "a\r\n\r\nb" and "a\n\r\n\rb" both give "a\n\nb", while "a\n\nb" stays two breaks.
QString MessageBoxText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') {
            shown.append(c);
            continue;
        }
        // CR LF and LF CR are each one line break, as a lone CR or LF is.
        const QChar pair = c == u'\n' ? u'\r' : u'\n';
        if (i + 1 < text.size() && text[i + 1] == pair)
            ++i;
        shown.append(u'\n');
    }
    return shown;
}

namespace {
// "*.*" means every file on Windows; here it would hide names without a dot.
QStringList platformFilters(QStringList filters)
{
    // Only the exact text "(*.*)" is replaced, so "All files (*.*)" becomes "All files (*)".
    for (QString& f : filters)
        f.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
    return filters;
}

// Qt's own dialog everywhere: it speaks the program's Italian and keeps no
// state in the user's profile (the desktop's dialog would keep a history).
// Its list gets the room to show whole names, sizes, kinds and dates.
void prepareFileDialog(QFileDialog& dialog)
{
    // Set first, so the lookups below search the widgets of Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(960, 560);
    // The splitter and list are found by their object names; when a lookup returns null that part
    // keeps Qt's default layout.
    if (auto* sides = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        sides->setSizes({200, dialog.width() - 200});
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        // The name column takes all spare width; the other columns fit their contents so sizes and
        // dates are not cut.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}
} // namespace

QString DesktopServices::getOpenFileName(const FileDialogOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow(), options.title);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Only the open dialog rewrites the filters; the save dialog below uses them as given.
    dialog.setNameFilters(platformFilters(options.filters));
    // A cancelled dialog, or one accepted with nothing selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString DesktopServices::getSaveFileName(const FileDialogOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow(), options.title);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(options.filters);
    // QFileDialog appends this suffix when the typed name has none.
    dialog.setDefaultSuffix(options.defaultSuffix);
    dialog.selectFile(options.proposedName);
    // The dialog asks before an existing file is replaced (QFileDialog's default).
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// applicationDirPath has no trailing separator, so one is added, as programFolder must end with
// one.
DesktopServices::DesktopServices() : m_folder(QCoreApplication::applicationDirPath() + u'/') {}

QString DesktopServices::getExistingFolder(const QString& title)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    prepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool DesktopServices::startProgram(const QStringList& arguments)
{
    // Starts another copy of this executable, detached from this one; the result only says whether
    // it started.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}

void DesktopServices::open(const QString& command)
{
    TMisc::Open(command);
}

PrintOutcome DesktopServices::print(const PrintJob& job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(job.layout);
    // Copies and range are preset before the dialog opens; the user may still change them there.
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::Cancelled;
    // A job whose paint returns false counts as Failed, not Cancelled.
    return job.paint(printer) ? PrintOutcome::Printed : PrintOutcome::Failed;
}

PrintOutcome DesktopServices::preview(const PrintJob& job)
{
    return ShowPrintPreview(job, *this);
}

void DesktopServices::runModal(QDialog& window)
{
    window.exec();
}

QSize DesktopServices::screenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a fixed 1024×768 is reported.
    return screen ? screen->size() : QSize(1024, 768);
}

QDate DesktopServices::today() const
{
    return QDate::currentDate();
}

} // namespace scaffaro
