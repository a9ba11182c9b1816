// Lends and returns books in a loop, the way the card window does, as another
// copy of the program.
//   loan_lender <program folder> crash <first card>
//     lends card after card and gives every third back, until it is killed;
//     before each change it prints "B <card>", after a reported lend
//     "L <card>", after a reported return "R <card>", all unbuffered.
//   loan_lender <program folder> pair <first card> <count>
//     lends <count> cards from <first card> on, as fast as it can, then gives
//     every one back; prints "L <card>" / "R <card>" for each one done and
//     "F <card>" for one refused, and ends.
#include "loans/loan_book.h"

#include <QDate>
#include <QString>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
void say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != ssize_t(text.size()))
        std::_Exit(3);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    const std::string mode = argv[2];
    const int first = std::atoi(argv[3]);
    scaffaro::LoanBook book(folder, std::chrono::milliseconds(10000));
    const QDate day(2026, 12, 16);
    std::optional<qint64> reader;
    const auto readers = book.readers();
    if (!readers.isEmpty())
        reader = readers.first().id;
    else
        reader = book.addReader({0, QStringLiteral("Lettore %1").arg(first), {}, {}, {}});
    if (!reader)
        return 4;
    if (mode == "crash") {
        for (int card = first;; ++card) {
            say("B " + std::to_string(card));
            if (!book.lend(card, *reader, day, day.addDays(30), QStringLiteral("nota")))
                return 5;
            say("L " + std::to_string(card));
            if (card % 3 == 0) {
                say("B " + std::to_string(card));
                if (!book.giveBack(card, day.addDays(1)))
                    return 6;
                say("R " + std::to_string(card));
            }
        }
    }
    if (mode == "pair" && argc == 5) {
        const int count = std::atoi(argv[4]);
        for (int card = first; card < first + count; ++card)
            say((book.lend(card, *reader, day, day.addDays(30)) ? "L " : "F ") +
                std::to_string(card));
        for (int card = first; card < first + count; ++card)
            say((book.giveBack(card, day) ? "R " : "F ") + std::to_string(card));
        return 0;
    }
    return 2;
}
