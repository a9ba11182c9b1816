/*
 * Stands in for the program's services in tests: each call records what it was asked in a public
 * list and takes its answer from the front of a scripted deque, falling back to a default once the
 * deque is empty. Printing and preview render the job into numbered PDF files in a temporary
 * Program folder, which RenderJobToPdf and PdfPageCount let tests inspect. The Run helpers fork a
 * child, apply a limit in it, run a body there and hand back its exit code.
 */
#include "recording_services.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scaffaro::test {

RecordingServices::RecordingServices()
{
    // The trailing slash lets path(name) and the PDF names be appended directly.
    m_folder = m_dir.path() + u'/';
}

Answer RecordingServices::showMessage(MessageKind kind, const QString& text)
{
    messages.append({kind, text});
    // Answers are used up in order, one per message shown; with none left a Confirmation gets Yes
    // and every other kind gets Ok.
    if (!answers.empty()) {
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    return kind == MessageKind::Confirmation ? Answer::Yes : Answer::Ok;
}

QString RecordingServices::getOpenFileName(const FileDialogOptions& options)
{
    fileDialogs.append(options);
    // An exhausted script answers with an empty name, which callers take as a cancelled dialog.
    if (fileNames.empty())
        return QString();
    const QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

QString RecordingServices::getSaveFileName(const FileDialogOptions& options)
{
    // Open and save dialogs share one queue, so a test scripts their results in the order the code
    // asks.
    return getOpenFileName(options);
}

bool RenderJobToPdf(const PrintJob& job, const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageLayout(job.layout);
    writer.setResolution(300);
    return job.paint(writer);
}

int PdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    // QPdfWriter writes one "/Type /Page" object per page (and "/Type /Pages" once).
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    // Latin-1 keeps one character per byte; the look-ahead skips "/Type /Pages", so a three-page
    // file counts 3, not 4. An unreadable file gives -1.
    return int(QString::fromLatin1(pdf).count(page));
}

PrintOutcome RecordingServices::renderPdf(const PrintJob& job, QStringList& into)
{
    // The counter is shared by print and preview, so the first file is printed_1.pdf and no two
    // jobs share a name.
    const QString path = m_folder + QStringLiteral("printed_%1.pdf").arg(++m_pdfCount);
    // The layout is recorded before rendering, so failed jobs are listed too.
    printedLayouts.append(job.layout);
    if (!RenderJobToPdf(job, path))
        return PrintOutcome::Failed;
    into << path;
    return PrintOutcome::Printed;
}

PrintOutcome RecordingServices::print(const PrintJob& job)
{
    // Only print honours cancelPrint; nothing is recorded for a cancelled job.
    if (cancelPrint)
        return PrintOutcome::Cancelled;
    return renderPdf(job, printedPdfs);
}

PrintOutcome RecordingServices::preview(const PrintJob& job)
{
    return renderPdf(job, previewedPdfs);
}

QString RecordingServices::getExistingFolder(const QString& title)
{
    folderDialogs << title;
    if (folderNames.empty())
        return QString();
    const QString name = folderNames.front();
    folderNames.pop_front();
    return name;
}

bool RecordingServices::startProgram(const QStringList& arguments)
{
    // Arguments are recorded even when startFails makes the start fail.
    startedPrograms << arguments;
    return !startFails;
}

void RecordingServices::runModal(QDialog& window)
{
    modalWindows << window.objectName();
    window.show();
    // Lets the shown window lay itself out before the callback inspects it; no nested event loop
    // runs, so runModal returns at once.
    QCoreApplication::processEvents();
    if (onModal)
        onModal(window);
    if (window.isVisible())
        window.close();
}

namespace {
// Forks; the child runs `prepare` (its limits or rights), then `body`.
int runInChild(const std::function<bool()>& prepare, const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(prepare() ? body() : 98);
    int status = 0;
    // -1 covers a failed fork, a failed wait and a child ended by a signal, such as SIGALRM below.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace

int RunUnprivileged(const std::function<int()>& body)
{
    // A non-root process runs as it is; root drops its group first, since after setuid it could no
    // longer change it.
    return runInChild([] { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); },
                      body);
}

int RunWithFileSizeLimit(qint64 bytes, const std::function<int()>& body)
{
    return runInChild(
        [bytes] {
            // Without this the first refused write would end the process.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are equal, so the body cannot raise the limit again.
            const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        body);
}

int RunWithTimeLimit(int seconds, const std::function<int()>& body)
{
    // The default action of SIGALRM ends the child: a hang becomes a failure.
    return runInChild(
        [seconds] {
            // The comma expression makes the alarm step count as success; the default action is
            // restored in case the parent ignored SIGALRM.
            return std::signal(SIGALRM, SIG_DFL) != SIG_ERR && (alarm(unsigned(seconds)), true);
        },
        body);
}

} // namespace scaffaro::test
