/*
 * Pins the text of the help topics. It checks each title, the number of paragraphs and how each
 * begins, and that every paragraph is one trimmed line ending in a full stop. It also checks that
 * HelpTopicText joins paragraphs with an empty line between them, that the Export topic names what
 * the import needs, and that Start repeats Editor and Export paragraphs word for word. The
 * beginnings lists are shared between the cases and StartBeginnings, so editing an Editor or
 * Export beginning changes the expected Start text as well.
 */
#include "help/help_topics.h"

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

// The separator HelpTopicText puts between paragraphs: a CRLF ending one paragraph, then an empty
// line.
const QString kBreak = QStringLiteral("\r\n\r\n");

// The words each paragraph of a topic begins with.
struct TopicCase {
    HelpTopicId id;
    const char* title;
    // One entry per paragraph, in order; its size is the expected number of paragraphs.
    std::vector<const char*> beginnings;
};

const std::vector<const char*> kEditorBeginnings = {
    "L'applicazione Archivio Libri mette a disposizione",
    "Le singole schede dell'archivio dei libri possono essere visualizzate",
    "In ogni scheda è possibile importare una foto della copertina",
    "Per compilare la scheda di un nuovo libro",
    "La funzione Allega file consente di associare",
    "Il pulsante Trova consente di effettuare una ricerca",
    "Il pulsante Slide Show mostra in sequenza",
    "In ogni momento è possibile visualizzare l'anteprima di stampa",
};
const std::vector<const char*> kExportBeginnings = {
    "Il pulsante Esportazione in Excel consente di esportare",
    "Dopo aver aperto la finestra contenente la griglia dei dati",
    "A questo punto è sufficiente salvare il file",
    "La stessa finestra serve anche a portare in Scaffaro un catalogo già esistente",
    "Le colonne del file si riconoscono dalla loro intestazione",
    "Di ogni cella si prende il testo che il foglio mostra",
    "Prima di scrivere, il programma cerca i doppioni",
    "Un'importazione sbagliata si può togliere",
    "L'importazione si può eseguire anche dalla riga di comando",
};

const std::vector<const char*> kLookupBeginnings = {
    "Scaffaro può compilare da solo la scheda di un libro",
    "Nella finestra Archivio Libri basta scrivere l'ISBN",
    "I dati trovati riempiono i campi vuoti della scheda",
    "Se il libro non si trova",
    "La catalogazione rapida",
    "I cataloghi interrogati sono elencati",
    "Dalla riga di comando",
};

const std::vector<const char*> kLoansBeginnings = {
    "Scaffaro tiene nota dei libri prestati",
    "Sotto la copertina, la scheda mostra",
    "Il pulsante Prestiti…, nella scheda e nella finestra iniziale",
    "Nella finestra di ricerca la scelta Tutti",
};

// Builds Start's beginnings from one opening sentence, the eight Editor beginnings, the first two
// Export beginnings and three closing ones. That makes 14, the count checked in
// StartTopicRepeatsTheOtherTopicsWordForWord.
std::vector<const char*> StartBeginnings()
{
    std::vector<const char*> b = {"Scaffaro è un software rivolto agli appassionati di lettura"};
    b.insert(b.end(), kEditorBeginnings.begin(), kEditorBeginnings.end());
    b.push_back(kExportBeginnings[0]);
    b.push_back(kExportBeginnings[1]);
    b.push_back("Scaffaro può essere utilizzato anche in una rete locale");
    b.push_back("Scaffaro funziona anche su chiavetta USB");
    b.push_back("Scaffaro è quindi un valido strumento");
    return b;
}

TEST(HelpTopicsTest, TitlesAndParagraphBeginnings)
{
    const TopicCase cases[] = {
        {HelpTopicId::Start, "Uno sguardo a Scaffaro.", StartBeginnings()},
        {HelpTopicId::Editor, "Applicazione Archivio Libri.", kEditorBeginnings},
        {HelpTopicId::Export, "Esportazione archivio libri in Microsoft Excel.", kExportBeginnings},
        {HelpTopicId::Lookup, "Ricerca dei libri nei cataloghi delle biblioteche.",
         kLookupBeginnings},
        {HelpTopicId::Loans, "Prestiti dei libri.", kLoansBeginnings},
    };
    for (const TopicCase& c : cases) {
        SCOPED_TRACE(c.title);
        const HelpTopic& topic = HelpTopicOf(c.id);
        EXPECT_EQ(topic.title, QString::fromUtf8(c.title));
        // Asserting the count keeps the loop below from reading past the end of beginnings.
        ASSERT_EQ(topic.paragraphs.size(), qsizetype(c.beginnings.size()));
        for (qsizetype i = 0; i < topic.paragraphs.size(); ++i) {
            const QString& p = topic.paragraphs[i];
            EXPECT_TRUE(p.startsWith(QString::fromUtf8(c.beginnings[size_t(i)])))
                << p.toStdString();
            // One line each, a whole sentence or more, no stray blanks.
            EXPECT_FALSE(p.contains(u'\r') || p.contains(u'\n')) << i;
            EXPECT_EQ(p, p.trimmed()) << i;
            EXPECT_TRUE(p.endsWith(u'.')) << i;
            // More than 20 characters beyond its beginning, so a paragraph cannot be just the
            // opening words.
            EXPECT_GT(p.size(), QString::fromUtf8(c.beginnings[size_t(i)]).size() + 20) << i;
        }
    }
}

TEST(HelpTopicsTest, ExportTextIsItsParagraphsBetweenEmptyLines)
{
    const HelpTopic& topic = HelpTopicOf(HelpTopicId::Export);
    const QStringList& x = topic.paragraphs;
    // 9 is the length of kExportBeginnings.
    ASSERT_EQ(x.size(), 9);
    // A join puts kBreak only between paragraphs, never before the first or after the last.
    EXPECT_EQ(HelpTopicText(topic), x.join(kBreak));
}

// The import's paragraphs say how a catalogue comes in: the drop on the
// grid, the question, the cancel, the columns, the rules and the command line.
TEST(HelpTopicsTest, ExportTopicDescribesTheImport)
{
    const QString text = HelpTopicText(HelpTopicOf(HelpTopicId::Export));
    // Each phrase is checked on its own and printed on failure, so a missing one is named.
    for (const char* words :
         {"trascinare sulla griglia", "CSV", "Catalogo_Libri.xls", "annullarlo", "riepilogo",
          "Titolo libro", "Editore", "senza titolo o senza autore", "tagliato", "scaffaro --import",
          "--dry-run", ".ods", ".xlsx", "doppioni", "Annulla l'ultima importazione",
          "--keep-doubles", "--undo-import"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
}

TEST(HelpTopicsTest, StartTopicRepeatsTheOtherTopicsWordForWord)
{
    const QStringList start = HelpTopicOf(HelpTopicId::Start).paragraphs;
    const QStringList editor = HelpTopicOf(HelpTopicId::Editor).paragraphs;
    const QStringList exporting = HelpTopicOf(HelpTopicId::Export).paragraphs;
    ASSERT_EQ(start.size(), 14);
    // mid(1, 8) takes Start's paragraphs 1 to 8, which must be the whole Editor topic.
    EXPECT_EQ(start.mid(1, 8), editor);
    EXPECT_EQ(start[9], exporting[0]);
    // Export paragraphs 1 and 2 become one Start paragraph, joined by a single space.
    EXPECT_EQ(start[10], exporting[1] + u' ' + exporting[2]);
    // Paragraph 12 is a single sentence.
    EXPECT_EQ(start[11].count(u'.'), 1);

    const QString text = HelpTopicText(HelpTopicOf(HelpTopicId::Start));
    // 14 paragraphs give 13 breaks. Each break holds two CRLFs, so 26 in all means no paragraph
    // has a line break of its own.
    EXPECT_EQ(text.count(kBreak), 13);
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 26); // no other line break
    EXPECT_TRUE(text.startsWith(start[0]));
    EXPECT_TRUE(text.endsWith(start[13]));
}

} // namespace
