/*
 * Drives the real editor window through EditorFixture, with simulated keys, mouse moves and
 * clicks, and with direct calls on its Card and its slots. The tests check that showing the window
 * clears it, that edits and card stay in step, and where the cursor sits in long values. They also
 * check the field capacities, the caption layout, the Return and Tab order, and the fill and
 * border colours. The last tests cover the status-strip hints and the modal windows that commands
 * open. kRecordOrder lists the edits in field order and is indexed alongside kFields.
 */
#include "editor_fixture.h"

#include <QDialog>
#include <QPointer>

using namespace scaffaro;
using scaffaro::test::EditorFixture;

namespace {

// Edit names in field order: entry i is checked against kFields[i].capacity, and the list is also
// the expected Return and Tab sequence starting from the title.
const QStringList kRecordOrder = {
    "txtTitolo",  "txtAutore",   "txtNazione",   "txtAnno",      "txtEditore",   "txtCitta",
    "txtDewey",   "txtGenere",   "txtISBN",      "txtLingua",    "txtOriginale", "txtTraduttore",
    "txtCollana", "txtCuratore", "txtPosizione", "txtEtichetta", "txtFormato",   "txtVolumi",
    "txtPagine",  "txtPrezzo",   "txtGiudizio",  "txtNote"};

QColor fillOf(QLineEdit* edit)
{
    // An empty edit shows its fill in the middle and its border at the edge.
    return edit->grab().toImage().pixelColor(edit->width() / 2, edit->height() / 2);
}

// Row 0 is the edit's top edge, so the middle of that row samples the border rather than the fill.
QColor borderOf(QLineEdit* edit)
{
    return edit->grab().toImage().pixelColor(edit->width() / 2, 0);
}

} // namespace

TEST_F(EditorFixture, ShowingTheWindowClearsTheCardAndFocusesTheTitle)
{
    EXPECT_EQ(editor.windowTitle(), " Scaffaro - Archivio Libri");
    EXPECT_EQ(label("panInfo"), "Pronto per archiviare una nuova scheda...");
    EXPECT_EQ(focusedName(), "txtTitolo");

    QWidget start;
    editor.setStartWindow(&start);
    // Each pass leaves the editor a different way, through the window's close box or through the
    // Esci command, and both must bring back the start window given to setStartWindow.
    for (const char* leave : {"close box", "cmdEsci"}) {
        type("txtTitolo", "non salvato");
        card.setText(Desc01, "descrizione");
        // A title, a description and a position are set so that the next show can be seen to clear
        // all three.
        card.setPosition(4);
        if (std::string(leave) == "close box")
            editor.close();
        else
            click("cmdEsci");
        EXPECT_TRUE(start.isVisible()) << leave;
        EXPECT_FALSE(editor.isVisible()) << leave;
        // Hidden, the editor keeps its card; the next show clears it.
        EXPECT_EQ(card.text(Titolo), "non salvato") << leave;

        // As from the start window: it is active when it opens the editor.
        start.activateWindow();
        // Waits until the start window really is active, so the editor is shown from an active
        // start window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&start));
        editor.show();
        start.hide();
        // After showing again, the edit, the description label, the position and the cover are all
        // back to empty or the placeholder.
        EXPECT_EQ(edit("txtTitolo")->text(), "") << leave;
        EXPECT_EQ(label("lblDesc01"), "") << leave;
        EXPECT_EQ(shownPosition(), "") << leave;
        EXPECT_EQ(shownCover(), PlaceholderCover()) << leave;
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        EXPECT_EQ(focusedName(), "txtTitolo") << leave;
    }
}

TEST_F(EditorFixture, EditsAndCardFollowEachOther)
{
    // What the user types is the card; what another window writes is shown.
    type("txtCollana", "Oscar");
    EXPECT_EQ(card.text(Collana), "Oscar");
    card.setText(Dewey, "853.914");
    EXPECT_EQ(edit("txtDewey")->text(), "853.914");
    card.setText(File02, "scheda.pdf");
    EXPECT_EQ(label("lblFile02"), "scheda.pdf");
    // The file name reaches the label even though the label stays hidden.
    EXPECT_FALSE(child<QLabel>("lblFile02")->isVisible());
    card.setPosition(12);
    EXPECT_EQ(shownPosition(), "12");

    // The hidden button trims the title in place.
    type("txtTitolo", "  Senza spazi  ");
    editor.btnFocusClick();
    EXPECT_EQ(edit("txtTitolo")->text(), "Senza spazi");
}

TEST_F(EditorFixture, LongValuesShowTheirStartWhenTheCardChanges)
{
    QString title, judgement;
    // Each word is at least eight characters with its space: words 1 to 14 reach 117 characters
    // and word 15 makes 126, cut to 120. The judgement is built the same way and cut to 250.
    for (int k = 1; title.size() < 120; ++k)
        title += QStringLiteral("parola%1 ").arg(k);
    title.truncate(120);
    for (int k = 1; judgement.size() < 250; ++k)
        judgement += QStringLiteral("giudizio%1 ").arg(k);
    judgement.truncate(250);
    BookRecord record = bookRecord(1);
    record.setField(Titolo, title);
    record.setField(Giudizio, judgement);
    // Opened without Truncate, then closed so its bytes are on disk before cmdPrimo reads the
    // first record.
    QFile file(archivePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(record.data(), kRecordSize);
    file.close();

    // Loaded while the focus is in another field: both show their first letters.
    type("txtNote", "appunti");
    editor.cmdPrimoClick();
    // The shown values are expected trimmed of surrounding spaces.
    ASSERT_EQ(edit("txtTitolo")->text(), title.trimmed());
    ASSERT_EQ(edit("txtGiudizio")->text(), judgement.trimmed());
    EXPECT_EQ(edit("txtTitolo")->cursorPosition(), 0);
    EXPECT_EQ(edit("txtGiudizio")->cursorPosition(), 0);

    // A title typed to its end, then a code picked for the Dewey field: the
    // title, no longer focused, shows its start again.
    type("txtTitolo", title);
    // Typing leaves the cursor after the last of the 120 characters.
    EXPECT_EQ(edit("txtTitolo")->cursorPosition(), 120);
    edit("txtDewey")->setFocus();
    // A card change made while another field has the focus resets the title's cursor.
    card.setText(Dewey, "853");
    EXPECT_EQ(edit("txtTitolo")->cursorPosition(), 0);

    // Loaded into the focused field itself (New puts the focus in the title).
    editor.cmdNuovoClick();
    ASSERT_EQ(focusedName(), "txtTitolo");
    editor.cmdPrimoClick();
    EXPECT_EQ(edit("txtTitolo")->text(), title.trimmed());
    EXPECT_EQ(edit("txtTitolo")->cursorPosition(), 0);

    // The field being typed in keeps its cursor whatever else changes.
    edit("txtGiudizio")->setFocus();
    edit("txtGiudizio")->end(false);
    // Even with the card changing, the focused judgement field keeps its cursor at the end.
    card.setText(Dewey, "945");
    EXPECT_EQ(edit("txtGiudizio")->cursorPosition(), int(edit("txtGiudizio")->text().size()));
}

TEST_F(EditorFixture, FieldsWalkedWithTabShowTheirStartOnceLeft)
{
    // Every field as full as it can be, so each is longer than its edit.
    for (int i = 0; i < kTextFieldCount; ++i) {
        QString value;
        // Repeats words until the value reaches the capacity, then keeps capacity-1 characters and
        // adds 'x', so each value is exactly as long as its field and ends in a non-space that
        // trimming cannot remove.
        for (int k = 1; value.size() < kFields[i].capacity; ++k)
            value += QStringLiteral("voce%1 ").arg(k);
        card.setText(i, value.left(kFields[i].capacity - 1) + u'x');
    }
    // Tab selects a field's whole text and so scrolls it to its end; leaving
    // the field brings its start back, the thirteenth step (Collana) included.
    edit("txtTitolo")->setFocus();
    // Step s tabs from field s-1 to field s, checking the field just left and the field just
    // entered.
    for (int step = 1; step < kTextFieldCount; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString left = kRecordOrder[step - 1];
        ASSERT_EQ(focusedName(), kRecordOrder[step]);
        EXPECT_EQ(edit(left)->cursorPosition(), 0) << left.toStdString();
        EXPECT_FALSE(edit(left)->hasSelectedText()) << left.toStdString();
        // The field just entered has its cursor at its end, because Tab selects its whole text.
        EXPECT_EQ(edit(kRecordOrder[step])->cursorPosition(),
                  int(edit(kRecordOrder[step])->text().size()));
    }

    // Typed to its end, then left with the mouse for another field.
    type("txtCollana", card.text(Collana).chopped(1) + u'!');
    edit("txtCollana")->end(false);
    // The mouse, not Tab, takes the focus away this time.
    QTest::mouseClick(edit("txtNote"), Qt::LeftButton);
    EXPECT_EQ(edit("txtCollana")->cursorPosition(), 0);
    EXPECT_TRUE(card.text(Collana).endsWith(u'!'));
}

TEST_F(EditorFixture, FieldsAdmitNoMoreThanTheirCapacity)
{
    for (int i = 0; i < kTextFieldCount; ++i)
        EXPECT_EQ(edit(kRecordOrder[i])->maxLength(), kFields[i].capacity) << i;

    // Twelve characters fill the Dewey field, so the extra '9' is refused.
    type("txtDewey", "123.45678901");
    EXPECT_EQ(edit("txtDewey")->text(), "123.45678901");
    QTest::keyClick(edit("txtDewey"), Qt::Key_9);
    EXPECT_EQ(edit("txtDewey")->text(), "123.45678901");

    // A title of 120 characters is stored whole.
    const QString title = QString(119, u'a') + u'z';
    // Five characters past the capacity: only the first 120 stay in the edit.
    type("txtTitolo", title + "oltre");
    type("txtAutore", "Autore");
    click("cmdSalva");
    EXPECT_EQ(storedRecord(1).field(Titolo), title);
}

TEST_F(EditorFixture, CaptionsStandAboveTheirFields)
{
    struct Caption {
        const char* label;
        const char* text;
        const char* edit;
    } captions[] = {
        {"lblCampo002", "Autore:", "txtAutore"},
        {"lblCampo004", "Nazione:", "txtNazione"},
        {"lblCampo003", "Anno pubblicazione:", "txtAnno"},
        {"lblCampo013", "Casa editrice:", "txtEditore"},
        {"lblCampo010", "Città pubblicazione:", "txtCitta"},
        {"lblCampo011", "Codice Dewey:", "txtDewey"},
        {"lblCampo012", "Genere:", "txtGenere"},
        {"lblCampo014", "ISBN:", "txtISBN"},
        {"lblCampo015", "Lingua:", "txtLingua"},
        {"lblCampo005", "Titolo originale:", "txtOriginale"},
        {"lblCampo016", "Traduttore:", "txtTraduttore"},
        {"lblCampo006", "Collana:", "txtCollana"},
        {"lblCampo017", "Curatore:", "txtCuratore"},
        {"lblCampo007", "Posizione su scaffale:", "txtPosizione"},
        {"lblCampo018", "Codice su etichetta:", "txtEtichetta"},
        {"lblCampo008", "Formato:", "txtFormato"},
        {"lblCampo019", "Volumi:", "txtVolumi"},
        {"lblCampo020", "Pagine:", "txtPagine"},
        {"lblCampo021", "Prezzo:", "txtPrezzo"},
        {"lblCampo009", "Giudizio:", "txtGiudizio"},
    };
    for (const Caption& c : captions) {
        QLabel* caption = child<QLabel>(c.label);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), QString::fromUtf8(c.text));
        // Each caption sits at its edit's x and 18 pixels above it.
        EXPECT_EQ(caption->pos(), edit(c.edit)->pos() - QPoint(0, 18)) << c.label;
        EXPECT_EQ(caption->font().family(), "Verdana");
    }
    for (const QString& name : kRecordOrder) {
        EXPECT_EQ(edit(name)->height(), 22);
        EXPECT_EQ(edit(name)->font().pixelSize(), 12);
        EXPECT_TRUE(edit(name)->font().bold());
    }
}

TEST_F(EditorFixture, ReturnAndTabWalkTheFieldsInRecordOrder)
{
    QStringList byReturn;
    for (int k = 0; k < kTextFieldCount; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        byReturn << focusedName();
    }
    // Return from the last field, txtNote, wraps back to the title.
    EXPECT_EQ(byReturn, kRecordOrder.mid(1) + QStringList({"txtTitolo"}));

    QStringList byTab;
    for (int k = 0; k < kTextFieldCount; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        byTab << focusedName();
    }
    // Tab from txtNote goes on to btnFocus instead of wrapping.
    EXPECT_EQ(byTab, kRecordOrder.mid(1) + QStringList({"btnFocus"}));
}

TEST_F(EditorFixture, FocusedFieldIsYellowTitleWhiteOthersAliceBlue)
{
    const QColor yellow(0xFF, 0xFF, 0x00), white(0xFF, 0xFF, 0xFF), aliceBlue(0xF0, 0xF8, 0xFF),
        skyBlue(0x87, 0xCE, 0xEB);
    // The window opens with the focus in the title, so the title shows yellow and the other fields
    // alice blue.
    ASSERT_EQ(focusedName(), "txtTitolo");
    EXPECT_EQ(fillOf(edit("txtTitolo")), yellow);
    EXPECT_EQ(fillOf(edit("txtNazione")), aliceBlue);

    edit("txtNazione")->setFocus();
    // Once it loses the focus, the title turns white, unlike the other fields.
    EXPECT_EQ(fillOf(edit("txtTitolo")), white);
    EXPECT_EQ(fillOf(edit("txtNazione")), yellow);
    for (const QString& name : kRecordOrder) {
        EXPECT_EQ(borderOf(edit(name)), skyBlue) << name.toStdString();
        if (name != "txtTitolo" && name != "txtNazione") {
            EXPECT_EQ(fillOf(edit(name)), aliceBlue) << name.toStdString();
        }
    }

    // Saving takes the focus, and so the highlight, away from the field.
    click("cmdSalva");
    // After Save, Nazione is back to alice blue because it no longer has the focus.
    EXPECT_EQ(fillOf(edit("txtNazione")), aliceBlue);
}

TEST_F(EditorFixture, StatusStripShowsHintsAndEmptiesOverTheBackground)
{
    struct Hint {
        const char* command;
        const char* hint;
    } hints[] = {
        {"cmdNuovo", "Prepara la schermata per l'inserimento di una nuova scheda."},
        {"cmdDuplica",
         "Prepara la schermata per l'inserimento di una nuova scheda duplicando i dati correnti."},
        {"cmdSalva", "Salva la scheda in archivio."},
        {"cmdTrova", "Trova una scheda in archivio."},
        {"cmdFile", "Allega file alla scheda."},
        {"cmdAnteprima", "Visualizza l'anteprima di stampa della scheda."},
        {"cmdStampa", "Stampa la scheda."},
        {"cmdPrimo", "Visualizza la prima scheda in archivio."},
        {"cmdIndietro", "Visualizza la scheda precedente in archivio."},
        {"cmdAvanti", "Visualizza la scheda successiva in archivio."},
        {"cmdUltimo", "Visualizza l'ultima scheda in archivio."},
        {"cmdSlideshow", "Esegui lo slide show del catalogo di libri."},
        {"cmdGuida", "Visualizza la pagina della guida sensibile al contesto."},
        {"cmdEsci", "Esci da questa schermata di lavoro."},
        {"btnCaricaFoto", "Carica una foto esistente."},
        {"btnSalvaFoto", "Salva la foto su disco."},
        {"btnCancFoto", "Cancella la foto."},
        {"btnZoomFoto", "Visualizza la foto nelle sue dimensioni reali."},
        {"btnDewey", "Visualizza la Tabella dei Codici Dewey."},
    };
    const QStringList background = {"frmLibri",      "panContainer",   "shpContainer", "shpEsci",
                                    "shpRiepiloghi", "shpRecord",      "shpAnteprima", "shpStampa",
                                    "shpNuovo",      "shpSezione01",   "shpSfondo",    "shpFoto",
                                    "imgFoto",       "bkgPulsantiFoto"};
    const QStringList inert = {"txtAutore", "txtNote",   "lblCampo002", "lblPosizione", "bkgNome",
                               "icoTitolo", "linSepara", "titNote",     "shpInfo",      "panInfo"};
    // The test screen is smaller than the panel: give the window its designed
    // client area so every element can be under the pointer.
    editor.setWindowState(Qt::WindowNoState);
    // Gives the window the designed client size of 1016 by 714 minus one, that is 1016 by 713;
    // processEvents lets the resize take effect before any pointer moves.
    editor.resize(1016, 713);
    QApplication::processEvents();
    auto hover = [&](const QString& name) {
        // Through the window, so the widget under the pointer is found as for a real move.
        QWidget* w = name == "frmLibri" ? &editor : child(name);
        // The point (1, 1) lies just inside the widget's corner, so the pointer lands on that
        // widget and not on a neighbour sharing its edge.
        QTest::mouseMove(editor.windowHandle(), w->mapTo(&editor, QPoint(1, 1)));
    };

    // k picks an inert element and a background element for each hint, wrapping with modulo. With
    // 19 hints, 10 inert names and 14 background names, the eleventh hint (k = 10) uses txtAutore
    // and shpSfondo.
    int k = 0;
    for (const Hint& h : hints) {
        auto* command = child<PictureWidget>(h.command);
        ASSERT_NE(command, nullptr);
        // Every command shows the pointing-hand cursor.
        EXPECT_EQ(command->cursor().shape(), Qt::PointingHandCursor) << h.command;
        hover(h.command);
        EXPECT_EQ(label("panInfo"), QString::fromUtf8(h.hint)) << h.command;
        // Elements without a handler leave the hint standing; the background empties it.
        hover(inert[k % inert.size()]);
        EXPECT_EQ(label("panInfo"), QString::fromUtf8(h.hint))
            << inert[k % inert.size()].toStdString();
        hover(background[k % background.size()]);
        EXPECT_EQ(label("panInfo"), "") << background[k % background.size()].toStdString();
        ++k;
    }
    // The idle text never comes back.
    click("cmdNuovo");
    // After New, the strip stays empty rather than showing the ready text again.
    EXPECT_EQ(label("panInfo"), "");
}

TEST_F(EditorFixture, CommandsOpenTheirWindowsOwnedByTheEditor)
{
    struct Opens {
        const char* command;
        const char* window;
    } commands[] = {
        {"cmdTrova", "frmTrovaLibri"},          {"cmdFile", "frmAllegaCartella"},
        {"cmdAnteprima", "frmAnteprimaLibri"},  {"cmdStampa", "frmStampaLibri"},
        {"cmdSlideshow", "frmSlideshow_Libri"}, {"cmdGuida", "frmGuida"},
        {"btnDewey", "frmCodici_Dewey"},        {"btnZoomFoto", "frmZoom"},
    };
    for (const Opens& o : commands) {
        QPointer<QDialog> opened;
        // Runs for each modal window a command opens; it checks that the editor is the parent and
        // keeps a guarded pointer, which becomes null once the dialog is deleted.
        services.onModal = [&](QDialog& window) {
            EXPECT_EQ(window.parentWidget(), &editor) << o.command;
            opened = &window;
        };
        // Cleared on each pass so that the check below sees only this command's window.
        services.modalWindows.clear();
        click(o.command);
        EXPECT_EQ(services.modalWindows, QStringList({o.window})) << o.command;
        // Destroyed once closed.
        EXPECT_TRUE(opened.isNull()) << o.command;
    }
}
