#include "editor_fixture.h"
#include "loans/loan_book.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QPushButton>

using namespace scaffaro;
using scaffaro::test::EditorFixture;

namespace {

// The card window's loan strip, over the real Prestiti_Libri.db of the
// Program folder. Today is 16/12/2026 (RecordingServices).
struct LoanStripFixture : EditorFixture {
    QLabel* state() { return child<QLabel>(QStringLiteral("lblPrestito")); }
    QPushButton* lend() { return child<QPushButton>(QStringLiteral("btnPresta")); }
    QPushButton* giveBack() { return child<QPushButton>(QStringLiteral("btnRestituito")); }

    // The colour the label's text is painted in, style sheet included.
    QColor textColour()
    {
        QLabel* label = state();
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    }

    void showCard(int position)
    {
        click(QStringLiteral("cmdPrimo"));
        for (int k = 1; k < position; ++k)
            click(QStringLiteral("cmdAvanti"));
        ASSERT_EQ(shownPosition(), QString::number(position));
    }

    QByteArray loansBytes() const
    {
        QFile file(services.path(QLatin1String(kLoansFileName)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

const QColor kRed(0xC0, 0, 0);

} // namespace

// Each card shows its own state as the user moves: on the shelf, lent and
// not yet due, overdue in red, returned and so on the shelf again.
TEST_F(LoanStripFixture, EachCardShowsItsStateAndTheCommandsThatApply)
{
    writeArchive(4);
    {
        LoanBook book(services.programFolder());
        const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        const qint64 luca = *book.addReader({0, QStringLiteral("Luca Bianchi"), {}, {}, {}});
        ASSERT_TRUE(book.lend(2, maria, QDate(2026, 12, 3), QDate(2027, 1, 3)));
        ASSERT_TRUE(book.lend(3, luca, QDate(2026, 10, 1), QDate(2026, 11, 1)));
        ASSERT_TRUE(book.lend(4, luca, QDate(2026, 9, 1), QDate(2026, 9, 30)));
        ASSERT_TRUE(book.giveBack(4, QDate(2026, 10, 2)));
        // Due today is not yet late.
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 11, 16), QDate(2026, 12, 16)));
        ASSERT_TRUE(book.giveBack(1, QDate(2026, 12, 1)));
        ASSERT_TRUE(book.lend(1, luca, QDate(2026, 12, 2), QDate(2026, 12, 16)));
    }
    const struct {
        int position;
        const char* text;
        bool red;
        bool lendable;
    } cases[] = {
        {1, "In prestito a Luca Bianchi dal 02/12/2026, da restituire entro il 16/12/2026", false,
         false},
        {2, "In prestito a Maria Rossi dal 03/12/2026, da restituire entro il 03/01/2027", false,
         false},
        {3, "In prestito a Luca Bianchi dal 01/10/2026, da restituire entro il 01/11/2026", true,
         false},
        {4, "Disponibile", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        showCard(c.position);
        EXPECT_EQ(state()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(textColour() == kRed, c.red) << textColour().name().toStdString();
        EXPECT_EQ(lend()->isEnabled(), c.lendable);
        EXPECT_EQ(giveBack()->isEnabled(), !c.lendable);
    }
    // Walking back shows the earlier card's state again, not the last one's.
    click(QStringLiteral("cmdIndietro"));
    EXPECT_EQ(state()->text().left(26), QStringLiteral("In prestito a Luca Bianchi"));
    EXPECT_EQ(textColour(), kRed);
}

// A new card has no number to lend it by until it is saved; once saved it
// is on the shelf and can be lent.
TEST_F(LoanStripFixture, ANewCardCannotBeLentUntilSaved)
{
    writeArchive(2);
    showCard(2);
    ASSERT_TRUE(lend()->isEnabled());
    click(QStringLiteral("cmdNuovo"));
    EXPECT_EQ(state()->text(), QStringLiteral("Scheda nuova: salvarla per poterla prestare"));
    EXPECT_FALSE(lend()->isEnabled());
    EXPECT_FALSE(giveBack()->isEnabled());
    type(QStringLiteral("txtTitolo"), QStringLiteral("Il sentiero dei nidi di ragno"));
    type(QStringLiteral("txtAutore"), QStringLiteral("Italo Calvino"));
    EXPECT_FALSE(lend()->isEnabled());
    // Nothing about loans was written for it.
    EXPECT_FALSE(QFile::exists(services.path(QLatin1String(kLoansFileName))));

    click(QStringLiteral("cmdSalva"));
    ASSERT_EQ(shownPosition(), QStringLiteral("3"));
    EXPECT_EQ(state()->text(), QStringLiteral("Disponibile"));
    EXPECT_TRUE(lend()->isEnabled());
    EXPECT_FALSE(giveBack()->isEnabled());
}

// Presta… through its window, then Restituito: the strip, the buttons and
// the file follow each step.
TEST_F(LoanStripFixture, LendThenReturnFromTheCard)
{
    writeArchive(3);
    showCard(2);
    services.onModal = [](QDialog& window) {
        window.findChild<QLineEdit*>(QStringLiteral("txtNome"))
            ->setText(QStringLiteral("Maria Rossi"));
        window.findChild<QDateEdit*>(QStringLiteral("dtpScadenza"))->setDate(QDate(2027, 1, 3));
        window.findChild<QPushButton*>(QStringLiteral("btnPresta"))->click();
    };
    QTest::mouseClick(lend(), Qt::LeftButton);
    EXPECT_EQ(services.modalWindows.size(), 1);
    EXPECT_EQ(state()->text(), QStringLiteral("In prestito a Maria Rossi dal 16/12/2026, da "
                                              "restituire entro il 03/01/2027"));
    EXPECT_FALSE(lend()->isEnabled());
    EXPECT_TRUE(giveBack()->isEnabled());
    {
        LoanBook book(services.programFolder());
        ASSERT_TRUE(book.openLoanOf(2));
        EXPECT_FALSE(book.openLoanOf(1));
        EXPECT_FALSE(book.openLoanOf(3));
    }

    // The due date passes while the window stays open: the next visit is red.
    services.date = QDate(2027, 1, 4);
    showCard(1);
    showCard(2);
    EXPECT_EQ(textColour(), kRed);

    QTest::mouseClick(giveBack(), Qt::LeftButton);
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_EQ(state()->text(), QStringLiteral("Disponibile"));
    EXPECT_NE(textColour(), kRed);
    EXPECT_TRUE(lend()->isEnabled());
    EXPECT_FALSE(giveBack()->isEnabled());
    const QList<Loan> history = LoanBook(services.programFolder()).cardHistory(2);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].returned, QDate(2027, 1, 4));

    // A cancelled lend window changes nothing.
    services.onModal = [](QDialog& window) { window.reject(); };
    QTest::mouseClick(lend(), Qt::LeftButton);
    EXPECT_EQ(state()->text(), QStringLiteral("Disponibile"));
    EXPECT_FALSE(LoanBook(services.programFolder()).openLoanOf(2));
}

// A Prestiti_Libri.db of another program: the card says loans are not
// available, offers neither command, and the file is left as it was.
TEST_F(LoanStripFixture, AForeignLoansFileDisablesTheCommandsAndStaysAsItIs)
{
    writeArchive(2);
    const QByteArray foreign = QByteArray("Prestiti: Maria, Luca\n").repeated(100);
    {
        QFile file(services.path(QLatin1String(kLoansFileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    showCard(1);
    EXPECT_EQ(state()->text(), QStringLiteral("Prestiti non disponibili"));
    EXPECT_EQ(state()->toolTip(), LoansFailureMessage(LoansFailure::Foreign));
    EXPECT_FALSE(lend()->isEnabled());
    EXPECT_FALSE(giveBack()->isEnabled());
    // The card itself still moves and reads.
    click(QStringLiteral("cmdAvanti"));
    EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QStringLiteral("Libro 2"));
    EXPECT_EQ(loansBytes(), foreign);
}
