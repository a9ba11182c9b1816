/*
 * Qt front end of the import and its undo. The drag-and-drop helpers accept a single local file.
 * ImportCatalogueFile confirms, runs PrepareImport under a modal progress dialog, checks for cards
 * already in the archive with FindImportDoubles, appends the rest with AppendImportedCards, and
 * ends with one message built from ImportReport. UndoLastImportAsked checks the last import with
 * CheckLastImport, asks the user, and runs UndoLastImport. Every outcome is shown through
 * Services. Both functions return true only when the archive changed.
 */
#include "catalogue/catalogue_import_ui.h"

#include "archive/book_archive.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/import_undo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

#include <algorithm>

namespace scaffaro {
namespace {

// At most this many rows left out, values cut or changed and columns
// ignored are listed in the box; a long list would not fit on the screen.
constexpr int kNotesInBox = 15;

// Separates the parts of a message with an empty line.
const QString kParagraph = QStringLiteral("\r\n\r\n");

} // namespace

QString ImportableFile(const QMimeData* data)
{
    // More than one URL is refused as well as none. An empty string means there is nothing to
    // import.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QUrl url = data->urls().constFirst();
    // Any kind of file: the import tells a spreadsheet by its content, and
    // says why it cannot read one.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

bool CarriesLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    // True for a drag carrying local files even when ImportableFile refuses it, such as a drag of
    // several files.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void RefuseDroppedFiles(Services& services)
{
    services.showMessage(MessageKind::Warning,
                         QStringLiteral("Trascinare sulla griglia un solo file alla volta: un "
                                        "foglio di calcolo (CSV, ODS, XLSX o XLS)."));
}

bool ImportCatalogueFile(Services& services, QWidget* parent, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (services.showMessage(MessageKind::Confirmation,
                             QStringLiteral("Importare le schede dal file %1?").arg(name)) ==
        Answer::No)
        return false;

    QProgressDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgImporta"));
    dialog.setWindowTitle(QStringLiteral(" Scaffaro - Importazione"));
    dialog.setLabelText(QStringLiteral("Lettura del file %1...").arg(name));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    dialog.setWindowModality(Qt::ApplicationModal);
    // 0–500 is the reading phase and 500–1000 the writing phase.
    dialog.setRange(0, 1000);
    // Auto reset and auto close are off so reaching the maximum neither clears nor hides the
    // dialog. It is hidden explicitly after the work is done.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    dialog.setMinimumWidth(420);
    dialog.show();
    // Lets the dialog paint before the blocking read starts.
    QCoreApplication::processEvents();

    // Reading takes the first half of the bar, writing the second.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    ImportPhase shownPhase = ImportPhase::Reading;
    const ImportProgress progress = [&](ImportPhase phase, qint64 done, qint64 total) {
        // The label changes once, on the first call from the writing phase.
        if (phase != shownPhase) {
            shownPhase = phase;
            dialog.setLabelText(QStringLiteral("Scrittura delle schede in archivio..."));
        }
        // Writing 300 of 1200 cards gives 500 + 125 = 625. A zero total counts as a half that is
        // already full.
        const int half = total > 0 ? int(done * 500 / total) : 500;
        const int value = (phase == ImportPhase::Reading ? 0 : 500) + half;
        // Events are processed only when the bar moves or 50 ms have passed. This keeps the Cancel
        // button responsive without handling events on every call.
        if (value != dialog.value() || sinceEvents.elapsed() >= 50) {
            dialog.setValue(value);
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return !dialog.wasCanceled();
    };

    // Asked over the progress dialog, which waits meanwhile.
    const ImportQuestion ask = [&](const QString& question) {
        return services.showMessage(MessageKind::Confirmation, question) == Answer::Yes;
    };

    ImportPlan plan;
    QString error;
    const ImportStatus read = PrepareImport(path, plan, error, progress, ask);
    const QString archivePath = services.programFolder() + QLatin1String(kArchiveFileName);
    ImportResult result;
    // Doubles are looked for only when the read succeeded and produced cards.
    if (read == ImportStatus::Done && !plan.records.empty()) {
        if (!FindImportDoubles(archivePath, plan, error)) {
            // The dialog is hidden first so the error box is not left under it.
            dialog.hide();
            services.showMessage(MessageKind::Error,
                                 error + kParagraph +
                                     QStringLiteral("Nessuna scheda è stata importata: "
                                                    "l'archivio è rimasto com'era."));
            return false;
        }
        // Any answer other than No leaves the doubles out.
        if (!plan.doubles.empty() &&
            services.showMessage(MessageKind::Confirmation, DoublesQuestion(plan, kNotesInBox)) !=
                Answer::No)
            LeaveOutDoubles(plan);
    }
    // Checked again because LeaveOutDoubles may have removed every record.
    if (read == ImportStatus::Done && !plan.records.empty())
        result = AppendImportedCards(archivePath, plan, progress);
    dialog.hide();

    // `result` keeps its default Failed status when no append ran. The checks below come in an
    // order such that its Failed status is looked at only after an append really happened.
    if (read == ImportStatus::Cancelled || result.status == ImportStatus::Cancelled) {
        services.showMessage(
            MessageKind::Information,
            QStringLiteral("Importazione annullata: nessuna scheda è stata aggiunta in archivio."));
        return false;
    }
    if (read == ImportStatus::Failed) {
        services.showMessage(
            MessageKind::Error,
            QStringLiteral("Attenzione: le schede del file %1 non possono essere importate.")
                    .arg(name) +
                kParagraph + error);
        return false;
    }
    // Every row was a card already in the archive. mid(1) drops the report's first line, which
    // would only say that nothing is added.
    if (plan.records.empty() && plan.doublesLeftOut) {
        services.showMessage(
            MessageKind::Information,
            QStringLiteral("Nessuna scheda aggiunta: le righe del file %1 sono "
                           "già tutte in archivio.")
                    .arg(name) +
                kParagraph +
                ImportReport(plan, 0, false, kNotesInBox).mid(1).join(QStringLiteral("\r\n")));
        return false;
    }
    if (plan.records.empty()) {
        // The report's first line would only repeat that nothing is added.
        const QStringList notes = ImportReport(plan, 0, false, kNotesInBox).mid(1);
        QString text =
            QStringLiteral("Attenzione: nel file %1 non c'è nessuna scheda da importare.")
                .arg(name);
        if (!notes.isEmpty())
            text += kParagraph + notes.join(QStringLiteral("\r\n"));
        services.showMessage(MessageKind::Warning, text);
        return false;
    }
    // Reached only when the append ran and failed.
    if (result.status == ImportStatus::Failed) {
        services.showMessage(MessageKind::Error,
                             ArchiveFailureMessage(result.failure) + kParagraph +
                                 QStringLiteral("Nessuna scheda è stata importata: l'archivio "
                                                "è rimasto com'era."));
        return false;
    }
    services.showMessage(MessageKind::Information,
                         QStringLiteral("Importazione dal file %1 completata.").arg(name) +
                             kParagraph +
                             ImportReport(plan, result.firstPosition, false, kNotesInBox)
                                 .join(QStringLiteral("\r\n")));
    return true;
}

bool UndoLastImportAsked(Services& services)
{
    const QString archivePath = services.programFolder() + QLatin1String(kArchiveFileName);
    // Checked before asking, so the question can name the file and the cards concerned.
    const UndoResult check = CheckLastImport(archivePath);
    switch (check.status) {
    case UndoStatus::Nothing:
        services.showMessage(MessageKind::Information, check.message);
        return false;
    case UndoStatus::Refused:
        services.showMessage(MessageKind::Warning, check.message);
        return false;
    case UndoStatus::Failed:
        services.showMessage(MessageKind::Error, check.message);
        return false;
    case UndoStatus::Done:
        break;
    }
    // For example, 3 cards from number 41 give "le 3 schede dai numeri 41 a 43".
    const QString cards = check.removed == 1
                              ? QStringLiteral("la scheda numero %1").arg(check.firstPosition)
                              : QStringLiteral("le %1 schede dai numeri %2 a %3")
                                    .arg(check.removed)
                                    .arg(check.firstPosition)
                                    .arg(check.firstPosition + check.removed - 1);
    // The verb agrees with the cards: "si toglierà la scheda", "si toglieranno le schede".
    const QString verb =
        check.removed == 1 ? QStringLiteral("toglierà") : QStringLiteral("toglieranno");
    if (services.showMessage(MessageKind::Confirmation,
                             QStringLiteral("Annullare l'ultima importazione, dal file %1? Si %2 "
                                            "dall'archivio %3.")
                                 .arg(check.fileName, verb, cards)) == Answer::No)
        return false;
    // The undo may still be refused or fail, so the message kind follows its status: Information
    // for Done, Error for Failed, Warning otherwise.
    const UndoResult undone = UndoLastImport(archivePath);
    services.showMessage(undone.status == UndoStatus::Done     ? MessageKind::Information
                         : undone.status == UndoStatus::Failed ? MessageKind::Error
                                                               : MessageKind::Warning,
                         undone.message);
    return undone.status == UndoStatus::Done;
}

} // namespace scaffaro
