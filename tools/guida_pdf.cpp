// Writes the program's PDF manual from its help topics, with each chapter's
// windows drawn from the real windows on a small sample catalogue, so the
// pictures always show the program as it is built; the build runs it and
// puts Guida.pdf beside the program.
#include "app/desktop_services_ui.h"
#include "app/start_window.h"
#include "archive/book_archive.h"
#include "catalogue/export_window.h"
#include "common/program_files.h"
#include "common/widgets_ui.h"
#include "dewey/dewey_window.h"
#include "editor/editor_window.h"
#include "help/help_manual.h"
#include "loans/loan_book.h"
#include "loans/loans_window.h"
#include "lookup/quick_catalogue_window.h"
#include "media/cover_store.h"
#include "search/search_window.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace scaffaro;

namespace {

struct SampleBook {
    const char* title;
    const char* author;
    const char* publisher;
    const char* year;
    const char* genre;
    const char* dewey;
};

const SampleBook kSample[] = {
    {"I promessi sposi", "Alessandro Manzoni", "Einaudi", "2014", "Romanzo storico", "853"},
    {"Il nome della rosa", "Umberto Eco", "Bompiani", "1980", "Romanzo giallo", "853"},
    {"Il barone rampante", "Italo Calvino", "Mondadori", "1957", "Romanzo", "853"},
    {"La Divina Commedia", "Dante Alighieri", "Garzanti", "1999", "Poesia", "851"},
    {"Storia d'Italia", "Indro Montanelli", "Rizzoli", "2003", "Storia", "945"},
};

// A cover drawn for the first sample book: a plain jacket with its title.
QImage sampleCover()
{
    QImage cover(360, 520, QImage::Format_RGB32);
    cover.fill(QColor(0x8B, 0x1E, 0x2D));
    QPainter painter(&cover);
    painter.fillRect(QRect(24, 24, 312, 472), QColor(0xF3, 0xE9, 0xD2));
    painter.setPen(QColor(0x8B, 0x1E, 0x2D));
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(40, 120, 280, 200), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("I promessi sposi"));
    font.setPixelSize(24);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(40, 360, 280, 60), Qt::AlignCenter,
                     QStringLiteral("Alessandro Manzoni"));
    return cover;
}

bool writeSample(const QString& folder)
{
    try {
        BookArchive archive(folder + QLatin1String(kArchiveFileName));
        archive.OpenArchive();
        for (const SampleBook& book : kSample) {
            BookRecord record;
            record.setField(Titolo, QString::fromUtf8(book.title));
            record.setField(Autore, QString::fromUtf8(book.author));
            record.setField(Editore, QString::fromUtf8(book.publisher));
            record.setField(Anno, QString::fromUtf8(book.year));
            record.setField(Genere, QString::fromUtf8(book.genre));
            record.setField(Dewey, QString::fromUtf8(book.dewey));
            record.setField(Nazione, QStringLiteral("Italia"));
            record.setField(Lingua, QStringLiteral("Italiano"));
            archive.AppendRecord(record);
        }
        archive.CloseArchive();
    } catch (const ArchiveError&) {
        return false;
    }
    return MakeProgramFolder(folder, QLatin1String(kCoverFolderName)) == FileFailure::None &&
           WriteJpeg(sampleCover(), CoverPhotoPath(folder, 1));
}

// The window as the user sees it, after the events its showing starts. A
// window that fills the screen is shown by the panel in its middle, where
// everything it holds stands, with a strip of its background round it.
QImage drawn(QWidget& window)
{
    window.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QRect shown = window.rect();
    if (const auto* panel =
            window.findChild<QWidget*>(QStringLiteral("panContainer"), Qt::FindDirectChildrenOnly))
        shown &= panel->geometry().adjusted(-12, -12, 12, 12);
    return window.grab(shown).toImage();
}

// The editor's commands from left to right, each with the words its status
// strip shows while the mouse is over it.
QList<ManualCommand> commandsOf(QWidget& editor)
{
    QList<PictureWidget*> commands;
    for (PictureWidget* picture : editor.findChildren<PictureWidget*>())
        if (picture->objectName().startsWith(QStringLiteral("cmd")) && picture->isVisible())
            commands << picture;
    std::sort(commands.begin(), commands.end(),
              [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    const auto* strip = editor.findChild<QLabel*>(QStringLiteral("panInfo"));
    QList<ManualCommand> listed;
    for (PictureWidget* command : commands) {
        emit command->mouseMoved();
        if (strip && !strip->text().isEmpty())
            listed.append({command->grab().toImage(), strip->text()});
    }
    return listed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
        return 2;
    }
    // Windows, fonts and pictures need a GUI application, but no display:
    // an offscreen screen as large as a common desktop's, so every window
    // takes the size it has there.
    QTemporaryDir sample;
    const QString folder = sample.path() + u'/';
    QFile screen(folder + QStringLiteral("schermo.json"));
    if (!sample.isValid() || !screen.open(QIODevice::WriteOnly) ||
        screen.write(R"({"screens": [{"name": "manuale", "x": 0, "y": 0, "width": 1920,
                         "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") <
            0) {
        std::fprintf(stderr, "cannot write the offscreen screen's settings\n");
        return 1;
    }
    screen.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
    QApplication app(argc, argv);

    if (!writeSample(folder)) {
        std::fprintf(stderr, "cannot write the sample catalogue\n");
        return 1;
    }
    DesktopServices services(folder);
    QList<ManualPicture> pictures;

    TfrmAvvio start(services);
    pictures.append(
        {HelpTopicId::Start, drawn(start), QStringLiteral("La finestra iniziale di Scaffaro.")});
    start.hide();

    TfrmLibri editor(services);
    drawn(editor);
    editor.cmdPrimoClick();
    const QImage card = drawn(editor);
    pictures.append({HelpTopicId::Editor, card,
                     QStringLiteral("La scheda di un libro, con la foto della copertina e, in "
                                    "alto, i pulsanti dei comandi."),
                     commandsOf(editor)});

    TfrmTrovaLibri search(services, editor.card());
    search.setOpenerKey(QStringLiteral("libri"));
    drawn(search);
    if (auto* genre = search.findChild<QLineEdit*>(QStringLiteral("txtGenere")))
        genre->setText(QStringLiteral("romanzo"));
    search.btnCercaClick();
    pictures.append({HelpTopicId::Editor, drawn(search),
                     QStringLiteral("Trova: i libri il cui genere contiene «romanzo».")});
    search.hide();

    TfrmCodici_Dewey dewey(services, editor.card());
    drawn(dewey);
    dewey.timCaricaTimer();
    if (auto* key = dewey.findChild<QLineEdit*>(QStringLiteral("txtTrova"))) {
        key->setText(QStringLiteral("manzoni"));
        if (auto* find = dewey.findChild<QPushButton*>(QStringLiteral("btnTrova")))
            find->click();
    }
    pictures.append(
        {HelpTopicId::Editor, drawn(dewey),
         QStringLiteral("La tabella dei codici Dewey: Trova con la chiave «manzoni».")});
    dewey.hide();
    editor.hide();

    TfrmExpLibri exporting(services);
    pictures.append({HelpTopicId::Export, drawn(exporting),
                     QStringLiteral("La griglia dei dati, da esportare in Excel o su cui "
                                    "trascinare un file da importare.")});
    exporting.hide();

    // Only the window as it opens: no ISBN is typed, so no catalogue is asked.
    TfrmCatalogazione_Rapida quick(services);
    pictures.append({HelpTopicId::Lookup, drawn(quick),
                     QStringLiteral("La catalogazione rapida: ogni ISBN letto o scritto diventa "
                                    "una riga.")});
    quick.hide();

    // Two readers with three books, one of them late.
    {
        LoanBook loans(folder);
        const QDate today = services.today();
        const auto maria = loans.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        const auto luca = loans.addReader({0, QStringLiteral("Luca Bianchi"), {}, {}, {}});
        if (maria && luca) {
            loans.lend(1, *maria, today.addDays(-45), today.addDays(-15));
            loans.lend(2, *luca, today.addDays(-3), today.addDays(27));
            loans.lend(3, *luca, today.addDays(-3), today.addDays(27));
        }
    }
    TfrmPrestiti lending(services, nullptr);
    pictures.append({HelpTopicId::Loans, drawn(lending),
                     QStringLiteral("I libri in prestito: in cima, in rosso, quelli da "
                                    "restituire già scaduti.")});
    lending.hide();

    const QString path = QString::fromLocal8Bit(argv[1]);
    QPdfWriter writer(path);
    writer.setPageLayout(HelpManualLayout());
    writer.setResolution(600);
    writer.setTitle(QStringLiteral("Scaffaro - Guida all'utilizzo del software"));
    writer.setCreator(QStringLiteral("Scaffaro"));
    if (PaintHelpManual(writer, pictures).isEmpty()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
