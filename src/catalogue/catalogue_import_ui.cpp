#include "catalogue/catalogue_import_ui.h"

#include "archive/book_archive.h"
#include "catalogue/catalogue_import.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

namespace scaffaro {
namespace {

// At most this many rows left out, values cut or changed and columns
// ignored are listed in the box; a long list would not fit on the screen.
constexpr int kNotesInBox = 15;

const QString kParagraph = QStringLiteral("\r\n\r\n");

} // namespace

QString ImportableFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList kSuffixes = {QStringLiteral("csv"), QStringLiteral("xls"),
                                          QStringLiteral("tsv"), QStringLiteral("txt")};
    return kSuffixes.contains(suffix) ? path : QString();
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
    dialog.setRange(0, 1000);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    dialog.setMinimumWidth(420);
    dialog.show();
    QCoreApplication::processEvents();

    // Reading takes the first half of the bar, writing the second.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    ImportPhase shownPhase = ImportPhase::Reading;
    const ImportProgress progress = [&](ImportPhase phase, qint64 done, qint64 total) {
        if (phase != shownPhase) {
            shownPhase = phase;
            dialog.setLabelText(QStringLiteral("Scrittura delle schede in archivio..."));
        }
        const int half = total > 0 ? int(done * 500 / total) : 500;
        const int value = (phase == ImportPhase::Reading ? 0 : 500) + half;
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
    ImportResult result;
    if (read == ImportStatus::Done && !plan.records.empty())
        result = AppendImportedCards(services.programFolder() + QLatin1String(kArchiveFileName),
                                     plan, progress);
    dialog.hide();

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

} // namespace scaffaro
