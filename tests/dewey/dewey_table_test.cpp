/*
 * Checks the built-in Dewey table: its size, byte content, form and order, and its entry counts
 * per class and per hundred. It also checks the first, last, shortest and longest rows, and search
 * through FindNextInList. Entries of classes listed in kVacantInDdc22 must be marked NON PIU IN
 * USO and point, by DDC numbers or ranges, to classes that have unmarked entries and carry the
 * vacant heading's words. Further tests check the wordings the table avoids or uses, and that a
 * typed search first reaches an unmarked entry of the expected class.
 */
#include "common/find_next.h"
#include "dewey/dewey_table.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace scaffaro;

namespace {

// Three-digit sections that the 22nd edition of the classification leaves
// vacant ("not in use"). Older catalogues still carry some of these numbers, so
// the table may keep a heading for them, marked and pointing to where the
// subject went.
const QSet<int> kVacantInDdc22 = {
    7,   8,   9,   13,  24,  29,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  104,
    112, 125, 132, 134, 136, 151, 157, 159, 163, 164, 216, 217, 219, 237, 244, 245, 256,
    257, 258, 288, 291, 308, 309, 311, 312, 313, 329, 376, 377, 396, 397, 416, 424, 426,
    434, 436, 444, 446, 454, 456, 464, 466, 474, 476, 484, 486, 504, 517, 524, 544, 545,
    574, 589, 619, 626, 654, 655, 656, 689, 699, 744, 756, 762, 768, 804, 991, 992};

// Marks an entry of a vacant class; in the tests below, its presence alone decides whether an
// entry is marked or live.
const QString kNoLongerUsed = QStringLiteral("NON PIU IN USO");

// Counts entries per class, keyed by DeweyClassNumber converted to int; std::map keeps the classes
// in ascending order.
std::map<int, int> entriesPerClass()
{
    std::map<int, int> perClass;
    for (const QString& entry : DeweyTable())
        ++perClass[DeweyClassNumber(entry).toInt()];
    return perClass;
}

} // namespace

TEST(DeweyTable, EntriesAreWellFormedInClassOrderWithoutRepeats)
{
    const QStringList& table = DeweyTable();
    // The exact count pins the table, so any row added or removed fails here before the finer
    // checks run.
    ASSERT_EQ(table.size(), 3721);

    QFile resource(":/dewey/dewey_table.txt");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray bytes = resource.readAll();
    // Checks the raw resource bytes rather than the decoded list: only newlines and printable
    // ASCII may appear. A byte above 126 fails whether char is signed or unsigned.
    for (const char byte : bytes)
        ASSERT_TRUE(byte == '\n' || (byte >= 32 && byte < 127)) << int(byte);

    // Three digits, one blank, a heading of capitals, digits, blanks and ' ( ) , - . /
    static const QRegularExpression form(
        QStringLiteral("^\\d{3} [A-Z0-9'(),\\-./][A-Z0-9 '(),\\-./]*$"));
    QSet<QString> seen;
    QString previousClass = "000";
    // Class numbers are compared as three-digit strings, which orders them as numbers. A class may
    // repeat, but an entry's full text may not.
    for (const QString& entry : table) {
        EXPECT_TRUE(form.match(entry).hasMatch()) << entry.toStdString();
        EXPECT_FALSE(entry.endsWith(' ')) << entry.toStdString();
        EXPECT_FALSE(seen.contains(entry)) << "repeated: " << entry.toStdString();
        seen.insert(entry);
        EXPECT_GE(DeweyClassNumber(entry), previousClass) << entry.toStdString();
        previousClass = DeweyClassNumber(entry);
        EXPECT_GE(entry.size(), 7);
        EXPECT_LE(entry.size(), 120);
    }
}

TEST(DeweyTable, ClassesAndHundredsHoldTheirCounts)
{
    const std::map<int, int> perClass = entriesPerClass();
    // 899 distinct classes, none of them 000.
    EXPECT_EQ(perClass.size(), 899u);
    EXPECT_EQ(perClass.count(0), 0u);

    struct Hundred {
        int entries;
        int classes;
    };
    const Hundred expected[10] = {{155, 84}, {129, 90}, {256, 93}, {487, 92}, {87, 76},
                                  {296, 95}, {297, 94}, {663, 94}, {800, 98}, {551, 83}};
    Hundred found[10] = {};
    // number / 100 picks the hundred: class 945 adds its count to found[9] and one to that
    // hundred's class tally.
    for (const auto& [number, count] : perClass) {
        found[number / 100].entries += count;
        ++found[number / 100].classes;
    }
    for (int h = 0; h < 10; ++h) {
        EXPECT_EQ(found[h].entries, expected[h].entries) << h * 100;
        EXPECT_EQ(found[h].classes, expected[h].classes) << h * 100;
    }

    // The four largest classes, and no other as large.
    EXPECT_EQ(perClass.at(914), 166);
    EXPECT_EQ(perClass.at(945), 139);
    EXPECT_EQ(perClass.at(780), 68);
    EXPECT_EQ(perClass.at(330), 65);
    // Every other class has fewer than 65 entries, so 330's 65 ranks fourth with no tie.
    for (const auto& [number, count] : perClass) {
        if (number != 914 && number != 945 && number != 780 && number != 330) {
            EXPECT_LT(count, 65) << number;
        }
    }
}

TEST(DeweyTable, LengthsAndTellingRows)
{
    const QStringList& table = DeweyTable();
    ASSERT_FALSE(table.isEmpty());
    // Half of the entries have 33 characters or fewer: 33 is the median length.
    const auto atMost = [&](int n) {
        return std::count_if(table.begin(), table.end(),
                             [n](const QString& e) { return e.size() <= n; });
    };
    EXPECT_GE(atMost(33) * 2, table.size());
    EXPECT_LT(atMost(32) * 2, table.size());

    const QString longest = "131 TECNICHE PARAPSICOLOGICHE E OCCULTISTICHE PER IL CONSEGUIMENTO "
                            "DEL BENESSERE, DELLA FELICITA, DEL SUCCESSO PERSONALE";
    EXPECT_EQ(longest.size(), 120);
    // Only the longest row reaches 120 characters and only "231 DIO" is as short as 7, so each is
    // the single row at its end of the 7–120 bounds.
    for (const QString& entry : table) {
        EXPECT_TRUE(entry.size() < 120 || entry == longest) << entry.toStdString();
        EXPECT_TRUE(entry.size() > 7 || entry == "231 DIO") << entry.toStdString();
    }
    for (const QString& row : {longest, QString("231 DIO"), QString("945 STORIA. ITALIA, 476-774"),
                               QString("940 2. GUERRA MONDIALE, 1939-1945")})
        EXPECT_TRUE(table.contains(row)) << row.toStdString();

    EXPECT_EQ(table.first(), "001 CONOSCENZA");
    EXPECT_EQ(table.last(), "999 STORIA DI MONDI EXTRATERRESTRI");
    const QStringList firstOfHundred = {"100 FILOSOFIA E PSICOLOGIA",
                                        "200 RELIGIONE",
                                        "300 SCIENZE SOCIALI",
                                        "400 SCIENZE DEL LINGUAGGIO",
                                        "500 SCIENZE NATURALI E MATEMATICA (SCIENZE PURE)",
                                        "600 TECNOLOGIA (SCIENZE APPLICATE)",
                                        "700 LE ARTI",
                                        "800 LETTERATURA E RETORICA",
                                        "900 GEOGRAFIA E STORIA"};
    // For each hundred, the first entry starting with its digit must be the hundred's heading;
    // this relies on the table's class order.
    for (const QString& row : firstOfHundred) {
        const auto first = std::find_if(table.begin(), table.end(), [&](const QString& e) {
            return e.startsWith(row.left(1));
        });
        ASSERT_NE(first, table.end());
        EXPECT_EQ(*first, row);
    }
}

TEST(DeweyTable, FindByWords)
{
    const QStringList& table = DeweyTable();
    QString remembered;
    // Nothing holds the words without the full stop between them.
    EXPECT_EQ(FindNextInList(table, "storia italia", -1, remembered), 0);
    for (const QString& entry : table)
        EXPECT_FALSE(entry.contains("STORIA ITALIA")) << entry.toStdString();

    // remembered is cleared so the previous search's state does not carry into this one.
    remembered.clear();
    const int italy = FindNextInList(table, "storia. italia", -1, remembered);
    EXPECT_EQ(table[italy], "945 STORIA. ITALIA (STORIA D'ITALIA)");

    // Small letters find what capitals find, entry after entry.
    QString small, capitals;
    int a = -1, b = -1;
    // Each search resumes after the last index it found, with its own remembered string; both
    // spellings must walk the same 50 entries in step.
    for (int i = 0; i < 50; ++i) {
        a = FindNextInList(table, "Storia", a, small);
        b = FindNextInList(table, "STORIA", b, capitals);
        ASSERT_EQ(a, b);
        EXPECT_TRUE(table[a].contains("STORIA"));
    }
    EXPECT_EQ(DeweyClassNumber("945 STORIA. ITALIA, 476-774"), "945");
}

TEST(DeweyTable, VacantClassesAreMarkedAndPointToAClassInUse)
{
    const QStringList& table = DeweyTable();
    // Classes with at least one heading that is not marked.
    QSet<int> inUse;
    for (const QString& entry : table) {
        // A class is in use when any one of its entries is unmarked, even if other entries of the
        // same class are marked.
        if (!entry.contains(kNoLongerUsed))
            inUse.insert(DeweyClassNumber(entry).toInt());
    }

    // "NNN HEADING (NON PIU IN USO, VEDI 371.07 E 379.28)": one or more DDC
    // numbers or ranges of three-digit classes, joined by " E ".
    static const QRegularExpression marked(
        QStringLiteral("^\\d{3} .*[^ ] \\(NON PIU IN USO, VEDI ([0-9.\\- E]+)\\)$"));
    // A reference is a class with optional decimals, or a range of two such classes. Group 1 is
    // the start class and group 2, when present, the end.
    static const QRegularExpression number(
        QStringLiteral("^(\\d{3})(?:\\.\\d+)?(?:-(\\d{3})(?:\\.\\d+)?)?$"));
    int pointers = 0;
    for (const QString& entry : table) {
        const int own = DeweyClassNumber(entry).toInt();
        const bool isMarked = entry.contains(kNoLongerUsed);
        // Marking must agree exactly with the vacant list: every entry of a listed class is
        // marked, and no other entry is.
        EXPECT_EQ(isMarked, kVacantInDdc22.contains(own)) << entry.toStdString();
        if (!isMarked)
            continue;
        const QRegularExpressionMatch form = marked.match(entry);
        ASSERT_TRUE(form.hasMatch()) << entry.toStdString();
        for (const QString& reference : form.captured(1).split(QStringLiteral(" E "))) {
            const QRegularExpressionMatch target = number.match(reference);
            ASSERT_TRUE(target.hasMatch()) << entry.toStdString();
            // For a range only its two ends are checked; each must be in use and differ from the
            // entry's own class. For example, VEDI 371.07 E 379.28 gives 371 and 379 as two
            // separate references.
            QList<int> classes = {target.captured(1).toInt()};
            if (target.hasCaptured(2)) {
                classes << target.captured(2).toInt();
                EXPECT_LT(classes[0], classes[1]) << entry.toStdString();
            }
            for (const int to : classes) {
                EXPECT_NE(to, own) << entry.toStdString();
                EXPECT_TRUE(inUse.contains(to)) << entry.toStdString() << " -> " << to;
                ++pointers;
            }
        }
    }
    // Ensures the loop did not pass vacuously with no marked entry.
    EXPECT_GT(pointers, 0);
}

TEST(DeweyTable, OneWordForOneThingAndTheWordsReadersType)
{
    const QStringList& table = DeweyTable();
    // Collects the class of every entry containing the exact capitalised text, so an empty set
    // means the wording never appears.
    const auto classesHolding = [&](const QString& words) {
        QSet<QString> classes;
        for (const QString& entry : table) {
            if (entry.contains(words))
                classes.insert(DeweyClassNumber(entry));
        }
        return classes;
    };

    // The form the table does not use beside the form it does.
    const char* const notUsed[][2] = {
        {"RUMENO", "ROMENO"},
        {"NORD AMERICA", "AMERICA SETTENTRIONALE"},
        {"SUD AMERICA", "AMERICA MERIDIONALE"},
        {"AMERICA DEL NORD", "AMERICA SETTENTRIONALE"},
        {" NATIV", "INDIGEN"},
        {"SUD-EST", "SUDORIENTALE"},
        {"SUD-ORIENTAL", "SUDORIENTAL"},
        {"PUBBLICA AMMINISTRAZIONE", "AMMINISTRAZIONE PUBBLICA"},
        {"SECOLO 19.", "SECOLO XIX"},
        {"DAL 2000", "2000-"},
        {"CALCOLATORE", "COMPUTER"},
        {"GEOGRAFIA. PROVINCIA DI ", "GEOGRAFIA. PIEMONTE. TORINO"},
        {"GEOGRAFIA. ITALIA. ", "GEOGRAFIA. PIEMONTE"},
        {"DAL 1400", "1400-"},
        {"POST-ELISABETTIANO", "POSTELISABETTIANO"},
        {"REPUBBLICA SUDAFRICANA", "SUDAFRICA"},
    };
    // Each avoided wording must be absent everywhere and its replacement present somewhere, so
    // every pair both forbids one form and confirms the other.
    for (const auto& [avoided, used] : notUsed) {
        EXPECT_TRUE(classesHolding(avoided).isEmpty()) << avoided;
        EXPECT_FALSE(classesHolding(used).isEmpty()) << used;
    }

    // Words a reader types, found under the class the book goes to.
    const char* const found[][2] = {
        {"SECONDA GUERRA MONDIALE", "940"},
        {"GIALLO", "853"},
        {"FANTASY", "853"},
        {"AUTOBIOGRAFIE", "920"},
        {"NARRATIVA ITALIANA. ANTOLOGIE", "853"},
        {"NARRATIVA ITALIANA. STORIA E CRITICA", "853"},
        {"DESKTOP PUBLISHING", "686"},
    };
    for (const auto& [words, number] : found)
        EXPECT_TRUE(classesHolding(words).contains(number)) << words;

    QString remembered;
    // A lower-case typed search must still reach a 940 entry first, unlike the exact-text check
    // above.
    const int war = FindNextInList(table, "seconda guerra mondiale", -1, remembered);
    EXPECT_EQ(DeweyClassNumber(table[war]), "940");
}

TEST(DeweyTable, ReadersSearchesReachALiveClass)
{
    // As a librarian types them, with the class each must reach first.
    const char* const searches[][2] = {
        {"manzoni", "850"},
        {"dante", "850"},
        {"petrarca", "850"},
        {"boccaccio", "850"},
        {"machiavelli", "850"},
        {"divina commedia", "851"},
        {"storia d'italia", "945"},
        {"shoah", "940"},
        {"olocausto", "940"},
        {"grande guerra", "940"},
        {"favole", "398"},
        {"fiabe", "398"},
        {"cinema italiano", "791"},
        {"horror", "813"},
        {"thriller", "813"},
        {"noir", "813"},
        {"giallo", "813"},
        {"fantasy", "813"},
        {"fumetti", "741"},
        {"manga", "741"},
        {"graphic novel", "741"},
        {"dieta", "613"},
        {"vocabolario", "453"},
        {"pittura italiana", "759"},
        {"musica italiana", "780"},
        {"vino", "641"},
        {"antologia", "808"},
        {"diritto civile", "346"},
        {"pedagogia", "370"},
        {"didattica", "371"},
        {"città del vaticano", "914"},
        {"citta' del vaticano", "914"},
        {"Città", "323"},
        {"religione comparata", "201"},
    };
    // The search runs over DeweyLines, but the found index is read back from DeweyTable, so the
    // two must list entries in the same order.
    const std::shared_ptr<const LineSource> lines = DeweyLines();
    for (const auto& [typed, number] : searches) {
        QString remembered;
        const int found = FindNextInList(*lines, QString::fromUtf8(typed), -1, remembered);
        const QString& entry = DeweyTable()[found];
        EXPECT_EQ(DeweyClassNumber(entry), number) << typed << ": " << entry.toStdString();
        // The first hit must be a live entry, never one of a vacant class.
        EXPECT_FALSE(entry.contains(kNoLongerUsed)) << typed << ": " << entry.toStdString();
    }
}

TEST(DeweyTable, TheWordsOfAVacantClassAreOnTheLiveClassItPointsTo)
{
    const QStringList& table = DeweyTable();
    static const QRegularExpression marked(
        QStringLiteral("^\\d{3} (.*) \\(NON PIU IN USO, VEDI ([0-9.\\- E]+)\\)$"));
    static const QRegularExpression word(QStringLiteral("[A-Z]{4,}"));
    int vacant = 0;
    for (const QString& entry : table) {
        const QRegularExpressionMatch form = marked.match(entry);
        if (!form.hasMatch())
            continue;
        ++vacant;
        // The classes pointed to, ranges spelled out.
        QSet<int> targets;
        for (const QString& reference : form.captured(2).split(QStringLiteral(" E "))) {
            // Ranges are spelled out: a reference 371-373 adds 371, 372 and 373, while a plain
            // reference adds only its own class.
            const int from = reference.left(3).toInt();
            const int to =
                reference.contains(u'-') ? reference.section(u'-', 1).left(3).toInt() : from;
            for (int n = from; n <= to; ++n)
                targets.insert(n);
        }
        QStringList words;
        // Words are runs of four or more capitals in the heading before the parenthesis. All of
        // them must appear together in a single entry of some target class.
        for (const QRegularExpressionMatch& w : word.globalMatch(form.captured(1)))
            words << w.captured();
        const bool carried = std::any_of(table.begin(), table.end(), [&](const QString& live) {
            return targets.contains(DeweyClassNumber(live).toInt()) &&
                   std::all_of(words.begin(), words.end(),
                               [&](const QString& w) { return live.contains(w); });
        });
        EXPECT_TRUE(carried) << entry.toStdString();
    }
    // Exactly twelve entries have the marked form, so the loop cannot pass by matching none.
    EXPECT_EQ(vacant, 12);
}

TEST(DeweyTable, HeadingsOfTheSameWordsTellTheirClassesApart)
{
    // The same caption under several classes says what sets each apart.
    std::map<QString, QSet<QString>> classesOf;
    // entry.mid(4) drops the three digits and the blank, keeping the heading alone; the same
    // heading text under two classes fails.
    for (const QString& entry : DeweyTable())
        classesOf[entry.mid(4)].insert(DeweyClassNumber(entry));
    for (const auto& [heading, classes] : classesOf)
        EXPECT_EQ(classes.size(), 1) << heading.toStdString();
}
