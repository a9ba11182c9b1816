/*
 * Holds the Italian help text of five topics as arrays of string literals, one entry per
 * paragraph, and turns each array into a HelpTopic with a fixed title. The start topic is
 * assembled from the other builders: it copies every record-editor paragraph and the first three
 * export paragraphs between paragraphs of its own, so editing those arrays changes the start topic
 * as well. HelpTopicOf builds all five topics once, on its first call, and hands out references to
 * those function-local statics. HelpTopicText flattens a topic into the text the help window
 * shows.
 */
#include "help/help_topics.h"

namespace scaffaro {

namespace {

// The record editor's paragraphs, which the overview repeats.
const char* const kEditor[] = {
    "L'applicazione Archivio Libri mette a disposizione una finestra a schede, nella quale ogni "
    "libro della propria biblioteca occupa una scheda: i campi di testo della scheda accolgono "
    "tutti i dati che descrivono l'opera.",

    "Le singole schede dell'archivio dei libri possono essere visualizzate sullo schermo oppure "
    "stampate su carta. Per ogni libro si registrano il titolo, l'autore, la nazione, l'anno di "
    "pubblicazione, la casa editrice, la città di pubblicazione, il codice di classificazione "
    "Dewey (che si può scegliere da un elenco incorporato nel programma), il genere letterario, "
    "il codice ISBN, la lingua, il titolo originale, il traduttore, la collana, il curatore, la "
    "posizione sullo scaffale, il codice riportato sull'etichetta di catalogazione, il numero dei "
    "volumi, il formato, il numero delle pagine, il prezzo, un giudizio critico ed eventuali note "
    "aggiuntive.",

    "In ogni scheda è possibile importare una foto della copertina del libro, in formato JPEG o "
    "bitmap, che viene ridimensionata per adattarsi al riquadro di anteprima. Facendo clic "
    "sull'icona dello zoom la foto si può osservare a schermo intero; con gli appositi pulsanti, "
    "inoltre, la si può in qualsiasi momento salvare su disco oppure eliminare.",

    "Per compilare la scheda di un nuovo libro è sufficiente fare clic sul pulsante Nuovo, "
    "riempire i campi, caricare la foto della copertina e premere Salva. Il pulsante Duplica "
    "crea invece una nuova scheda che conserva tutti i campi di testo di una scheda già salvata: "
    "una comodità quando si devono archiviare i diversi volumi di una stessa opera.",

    "La funzione Allega file consente di associare a ciascuna scheda fino a tre file di qualsiasi "
    "tipo, ad esempio una copia del libro in formato PDF oppure una fotografia dell'autore.",

    "Il pulsante Trova consente di effettuare una ricerca tra le schede dell'archivio; con un "
    "doppio clic su una delle schede trovate la si richiama nella finestra principale. Si possono "
    "combinare più filtri alla volta: ad esempio, è possibile elencare tutti i libri di un certo "
    "autore appartenenti a un determinato genere, oppure tutti quelli pubblicati da una stessa "
    "casa editrice.",

    "Il pulsante Slide Show mostra in sequenza, a schermo intero, le foto delle copertine di "
    "tutti i libri in archivio: ogni foto resta visibile per sei secondi e, dopo l'ultima, la "
    "presentazione ricomincia dall'inizio. Per terminarla basta fare clic in un punto qualsiasi "
    "dello schermo.",

    "In ogni momento è possibile visualizzare l'anteprima di stampa della scheda corrente con il "
    "pulsante Anteprima e stamparla su carta con il pulsante Stampa.",
};

// The export window's paragraphs; the overview repeats them too.
const char* const kExport[] = {
    "Il pulsante Esportazione in Excel consente di esportare tutti i dati testuali dell'archivio "
    "in un foglio di lavoro di Microsoft Excel, che può essere aperto con qualsiasi programma in "
    "grado di leggere i file XLS, come Open Office, Libre Office o Microsoft Office.",

    "Dopo aver aperto la finestra contenente la griglia dei dati, basta fare clic sull'icona di "
    "Excel per creare all'istante il file XLS; rispondendo sì alla domanda che compare subito "
    "dopo, il file viene aperto.",

    ("A questo punto è sufficiente salvare il file nella cartella desiderata e con il nome che "
     "si preferisce."),

    "La stessa finestra serve anche a portare in Scaffaro un catalogo già esistente: basta "
    "trascinare sulla griglia dei dati il foglio di calcolo: un file di Libre Office (.ods), "
    "di Excel (.xlsx, o .xls delle versioni fino al 2003), un file CSV oppure un file "
    "Catalogo_Libri.xls esportato da Scaffaro. Il programma riconosce il tipo di file dal suo "
    "contenuto, non dal nome, e legge il foglio chiamato Catalogo Libri o, se manca, il primo; "
    "un file che non sa leggere viene segnalato con il motivo. Dopo la conferma, una "
    "finestra mostra l'avanzamento del lavoro e permette di annullarlo, e in tal caso l'archivio "
    "resta com'era; al termine un riepilogo elenca le schede aggiunte e le righe tralasciate, e "
    "la griglia si aggiorna.",

    "Le colonne del file si riconoscono dalla loro intestazione, senza badare a maiuscole e "
    "accenti: valgono sia i nomi usati dall'esportazione (Titolo libro, Casa editrice, Codice "
    "Dewey e così via) sia quelli brevi (Titolo, Editore, Anno, Città, Dewey, Note, Prezzo, "
    "Pagine), mentre le altre colonne vengono ignorate. Ogni riga diventa una nuova scheda in "
    "fondo all'archivio; le righe senza titolo o senza autore non si importano, un testo più "
    "lungo del suo campo viene tagliato, e copertine e file allegati restano fuori. Il "
    "riepilogo indica la riga e la colonna di ogni riga tralasciata e di ogni testo tagliato.",

    "Di ogni cella si prende il testo che il foglio mostra, per esempio 005 per un numero con "
    "tre cifre. I numeri che un foglio di calcolo può aver cambiato vengono segnalati: un ISBN "
    "rimasto con 9 cifre riprende lo 0 iniziale quando la cifra di controllo lo conferma, un "
    "ISBN scritto in notazione scientifica viene riscritto per intero se tutte le cifre ci sono; "
    "un codice Dewey senza punto o senza gli zeri iniziali, e un codice di etichetta più corto "
    "degli altri, restano come sono ma il riepilogo ne indica la riga e la colonna.",

    "Prima di scrivere, il programma cerca i doppioni: le righe che hanno lo stesso ISBN, oppure "
    "gli stessi titolo, autore, editore e anno, di una scheda già in archivio o di un'altra riga "
    "del file. Se ce ne sono, li elenca (per esempio \"già in archivio come scheda 17\") e "
    "chiede se lasciarli fuori, come di solito conviene, o importare tutto.",

    "Un'importazione sbagliata si può togliere con il pulsante Annulla l'ultima importazione, "
    "in fondo alla finestra: l'archivio torna esattamente com'era, purché le schede importate "
    "siano ancora le ultime dell'archivio e nessuna sia stata modificata; altrimenti il "
    "programma spiega perché non può farlo.",

    "L'importazione si può eseguire anche dalla riga di comando, senza aprire alcuna finestra: "
    "scaffaro --import seguito dal nome del file aggiunge le schede all'archivio della cartella "
    "del programma, mentre con l'opzione --dry-run il programma si limita a riferire che cosa "
    "importerebbe, senza modificare nulla. I doppioni restano fuori e vengono elencati; con "
    "--keep-doubles si importano anch'essi; scaffaro --undo-import annulla l'ultima "
    "importazione.",
};

// Filling a card from its ISBN, quick cataloguing, and the catalogue list.
const char* const kLookup[] = {
    "Scaffaro può compilare da solo la scheda di un libro cercandolo per ISBN nei cataloghi "
    "delle biblioteche, con il protocollo Z39.50 che le biblioteche usano da trent'anni: il "
    "catalogo del Servizio Bibliotecario Nazionale, che riporta anche la classe Dewey, e quello "
    "della Library of Congress. Serve soltanto il collegamento a Internet.",

    "Nella finestra Archivio Libri basta scrivere l'ISBN (con o senza trattini, a 10 o a 13 "
    "cifre) e fare clic sul pulsante accanto al campo ISBN, oppure premere Invio nel campo ISBN "
    "quando gli altri campi sono vuoti. Senza ISBN la ricerca si fa con le parole del titolo e "
    "dell'autore. Mentre i cataloghi rispondono la finestra resta utilizzabile, e il pulsante "
    "Annulla interrompe la ricerca; se un catalogo non risponde entro dieci secondi si passa al "
    "successivo.",

    "I dati trovati riempiono i campi vuoti della scheda. Se alcuni campi scritti a mano "
    "hanno un valore diverso da quello del catalogo, il programma li elenca e chiede se "
    "sostituirli: rispondendo No restano come sono. Quando un catalogo trova più libri con lo "
    "stesso ISBN, per esempio più edizioni, compare l'elenco da cui scegliere quello giusto. La "
    "riga in basso dice da quale catalogo vengono i dati; la scheda si inserisce in archivio "
    "come sempre, con Salva.",

    "Se il libro non si trova, se nessun catalogo risponde o se la scheda ricevuta è "
    "danneggiata, un messaggio lo spiega e la scheda resta com'era. Un ISBN con la cifra di "
    "controllo sbagliata (l'ultima cifra, che verifica le altre) viene segnalato accanto al "
    "campo, ma la scheda si può salvare lo stesso.",

    "La catalogazione rapida, che si apre dalla finestra iniziale o con il pulsante accanto al "
    "campo Lingua, serve a catalogare una pila di libri con un lettore di codici a barre: ogni "
    "codice letto diventa una riga con l'ISBN, il titolo trovato, il catalogo e lo stato della "
    "ricerca, mentre si legge già il libro successivo. Un codice sbagliato viene rifiutato "
    "subito con un segnale acustico, e un libro già presente in archivio viene indicato con il "
    "numero della sua scheda. Il pulsante Inserisci in archivio aggiunge tutte insieme le "
    "schede dei libri trovati; i libri non trovati restano nell'elenco, da compilare a mano, "
    "oppure, se lo si sceglie, diventano schede con il solo ISBN.",

    "I cataloghi interrogati sono elencati, nell'ordine, nel file Cataloghi.txt della cartella "
    "del programma, che Scaffaro crea la prima volta con i due cataloghi predefiniti. Ogni riga "
    "descrive un catalogo nella forma nome | indirizzo:porta/archivio | unimarc o marc21 | "
    "utf-8 o marc-8, e le righe che iniziano con # sono commenti: per aggiungere il catalogo di "
    "una rete bibliotecaria regionale basta scrivere una riga con i dati Z39.50 che la "
    "biblioteca pubblica. Una riga scritta male viene segnalata e tralasciata.",

    "Dalla riga di comando, senza aprire finestre, scaffaro --lookup seguito da un ISBN stampa "
    "la scheda trovata, un campo per riga; scaffaro --lookup-file seguito dal nome di un file "
    "con un ISBN per riga aggiunge all'archivio le schede dei libri trovati (con --dry-run "
    "riferisce soltanto).",
};

// The loans: the card window's commands and the loans window.
const char* const kLoans[] = {
    "Scaffaro tiene nota dei libri prestati: chi li ha, da quando e fino a quando. I prestiti si "
    "conservano nel file Prestiti_Libri.db, accanto all'archivio nella cartella del programma: "
    "copiando la cartella si copiano anche i prestiti.",

    "Sotto la copertina, la scheda mostra se il libro è disponibile oppure a chi è stato "
    "prestato, da quale giorno e fino a quale; un prestito scaduto è scritto in rosso. Il "
    "pulsante Presta… chiede il lettore, da scegliere nell'elenco o da aggiungere con nome, "
    "telefono ed e-mail, e la data di restituzione, proposta a trenta giorni e modificabile. Il "
    "pulsante Restituito registra il rientro del libro. Una scheda nuova va salvata prima di "
    "poterla prestare.",

    "Il pulsante Prestiti…, nella scheda e nella finestra iniziale, elenca i libri in prestito, "
    "con quelli scaduti in cima e segnati in rosso; l'elenco si ordina per scadenza, lettore o "
    "titolo e si filtra scrivendo parte del nome del lettore o del titolo. Con un doppio clic "
    "si apre la scheda del libro; gli appositi pulsanti registrano una restituzione, mostrano "
    "tutti i prestiti di un lettore o di un libro e stampano l'elenco dei prestiti scaduti.",

    "Nella finestra di ricerca la scelta Tutti, Disponibili o In prestito si aggiunge ai filtri; "
    "l'esportazione in Excel, se richiesto, aggiunge in fondo la colonna con lo stato del "
    "prestito. I prestiti non si importano mai dai fogli di calcolo.",
};

// Walks the half-open range [first, last) of a constant array and decodes each literal as UTF-8
// into one list entry, in array order; an empty range gives an empty list. Each array entry is one
// paragraph even when its literal spans several source lines, because adjacent literals, and the
// parenthesised one in the export array, join into a single string at compile time.
QStringList Paragraphs(const char* const* first, const char* const* last)
{
    QStringList list;
    // The loop stops at `last` without reading it, so a one-past-the-end bound such as std::end of
    // an array is what it expects.
    for (const char* const* p = first; p != last; ++p)
        list << QString::fromUtf8(*p);
    return list;
}

// Builds the record editor topic from all eight editor paragraphs; StartTopic calls this again to
// copy the same list.
HelpTopic EditorTopic()
{
    // std::begin and std::end take the bounds from the array's own size, so adding or removing a
    // paragraph in the array needs no count changed here.
    return {QStringLiteral("Applicazione Archivio Libri."),
            Paragraphs(std::begin(kEditor), std::end(kEditor))};
}

// Builds the export topic from its nine paragraphs: export, opening the file, saving it, then the
// import, column, cell, duplicate, undo and command-line paragraphs.
HelpTopic ExportTopic()
{
    // StartTopic reads indices 0, 1 and 2 of this list, so the array needs at least three entries,
    // and reordering its first three changes what the start topic says.
    return {QStringLiteral("Esportazione archivio libri in Microsoft Excel."),
            Paragraphs(std::begin(kExport), std::end(kExport))};
}

// Builds the catalogue look-up topic from its seven paragraphs; unlike the editor and export
// paragraphs, none of these is copied into the start topic.
HelpTopic LookupTopic()
{
    return {QStringLiteral("Ricerca dei libri nei cataloghi delle biblioteche."),
            Paragraphs(std::begin(kLookup), std::end(kLookup))};
}

// Builds the loans topic from its four paragraphs; like the look-up topic it is reached only
// through HelpTopicOf.
HelpTopic LoansTopic()
{
    return {QStringLiteral("Prestiti dei libri."),
            Paragraphs(std::begin(kLoans), std::end(kLoans))};
}

// Assembles the start topic: one opening paragraph, the editor's eight, the export's first, the
// export's second and third joined into one, and three closing paragraphs, fourteen in all.
HelpTopic StartTopic()
{
    // Each call builds a fresh topic, so these are copies separate from the statics in
    // HelpTopicOf, with the same words.
    const QStringList editor = EditorTopic().paragraphs;
    const QStringList exporting = ExportTopic().paragraphs;
    QStringList paragraphs;
    // The opening paragraph exists only here, before the copied editor text.
    paragraphs << QString::fromUtf8(
        "Scaffaro è un software rivolto agli appassionati di lettura e alle biblioteche che "
        "desiderano catalogare in modo rapido e professionale tutti i volumi presenti sui propri "
        "scaffali. Il catalogo si consulta comodamente al computer, si interroga secondo diversi "
        "criteri dalla schermata di ricerca, se ne stampano i riepiloghi e lo si può esportare in "
        "un file di Excel, da condividere con chi non possiede Scaffaro.");
    // Appending one QStringList to another adds each element in order, so the editor's paragraphs
    // stay separate paragraphs here rather than becoming one.
    paragraphs << editor;
    // Only export index 0 is taken on its own; the next line joins indices 1 and 2 with a single
    // blank, so "...il file viene aperto." and "A questo punto è sufficiente..." become one
    // paragraph, and indices 3 to 8, the import and command-line paragraphs, stay out of the start
    // topic.
    paragraphs << exporting[0];
    // The last two export paragraphs read as one here.
    paragraphs << exporting[1] + u' ' + exporting[2];
    // This and the two paragraphs after it appear only in the start topic, after the copied export
    // text.
    paragraphs << QString::fromUtf8(
        "Scaffaro può essere utilizzato anche in una rete locale, quando gli archivi devono essere "
        "condivisi tra più postazioni di lavoro.");
    paragraphs << QString::fromUtf8(
        "Scaffaro funziona anche su chiavetta USB: basta copiarvi la cartella del programma. "
        "Copiare questa cartella, del resto, è anche il modo più rapido per fare una copia di "
        "sicurezza dei dati.");
    paragraphs << QString::fromUtf8(
        "Scaffaro è quindi un valido strumento per i lettori privati, per le biblioteche e per gli "
        "studiosi che hanno bisogno di avere sempre a portata di mano la bibliografia di un "
        "autore; imparare a usarlo, inoltre, richiede pochissimo tempo.");
    // The title is kept apart from the paragraphs; HelpTopicText joins only the paragraphs, so the
    // title never appears in the text area.
    return {QStringLiteral("Uno sguardo a Scaffaro."), paragraphs};
}

} // namespace

// Returns a reference to a function-local static, which stays valid for the rest of the program,
// so callers may keep it instead of copying the topic.
const HelpTopic& HelpTopicOf(HelpTopicId id)
{
    // The language builds these statics once, on the first call, even when several threads call
    // together; all five are built on that first call, whatever id is asked, and later calls only
    // pick one.
    static const HelpTopic start = StartTopic();
    static const HelpTopic editor = EditorTopic();
    static const HelpTopic exporting = ExportTopic();
    static const HelpTopic lookup = LookupTopic();
    static const HelpTopic loans = LoansTopic();
    // Each named topic other than Start returns its own static; Start, and any value outside the
    // five enumerators, leaves the switch and falls through to the start topic, so the function
    // always returns a topic.
    switch (id) {
    case HelpTopicId::Lookup:
        return lookup;
    case HelpTopicId::Loans:
        return loans;
    case HelpTopicId::Editor:
        return editor;
    case HelpTopicId::Export:
        return exporting;
    case HelpTopicId::Start:
        break;
    }
    return start;
}

QString HelpTopicText(const HelpTopic& topic)
{
    // Puts CR LF twice between paragraphs, none before the first or after the last: paragraphs "A"
    // and "B" give "A\r\n\r\nB", a single paragraph comes back unchanged, and a topic without
    // paragraphs gives an empty string.
    return topic.paragraphs.join(QStringLiteral("\r\n\r\n"));
}

} // namespace scaffaro
