#pragma once

#include <QString>
#include <QStringView>

namespace scaffaro {

// The program's case folding for finding words: every capital letter of
// Windows-1252 (A–Z, À–Þ but "×", Š, Œ, Ž, Ÿ) to its small letter, every other
// character as it is. Accents still count: "È" folds to "è", never to "e".
// The search folds the archive's stored bytes the same way (kFoldLowerCp1252).
QString FoldLower(QStringView text);
// Turns a–z into A–Z and nothing else.
QString FoldUpper(QStringView text);

} // namespace scaffaro
