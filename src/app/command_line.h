#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace scaffaro {

// An argument as the command line reads it: its text when it is UTF-8;
// otherwise its bytes one by one, those beyond ASCII as U+DC80 … U+DCFF
// (which no UTF-8 text decodes to), so that a file name that is not UTF-8
// still names its file.
QString ArgumentText(const QByteArray& argument);

// True when the arguments ask for the command line rather than the windows:
// any argument of ours ("--import", "--help", …) or any other "--" option,
// which is then refused. Qt's own single-dash options ("-platform …") leave
// the program to its windows.
bool WantsCommandLine(const QStringList& arguments);

// True when the arguments only ask for the help text or the version, which
// need no catalogue folder.
bool CommandLineOnlyTells(const QStringList& arguments);

// Where the command line writes: the report to `out`, the one-line reason
// of a failure to `err`. A progress bar is drawn on `out` only when it is a
// terminal.
struct CommandLineOutput {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool terminal = false;
};

// Writes `text` to `to` as UTF-8.
void PrintText(std::FILE* to, const QString& text);

// Tells why on one line of `output.err` ("scaffaro: …") and returns `status`.
int FailWith(const CommandLineOutput& output, const QString& reason, int status = 1);

// The bytes an argument came as (the reverse of ArgumentText).
QByteArray ArgumentBytes(const QString& text);

// Runs the command line (the arguments after the program's name) against
// the archive of `programFolder` (ending with a separator) and returns the
// exit status: 0 when it did what was asked, 1 when the import failed (the
// archive is then as it was), 2 for arguments it does not understand.
int RunCommandLine(const QStringList& arguments, const QString& programFolder,
                   const CommandLineOutput& output);

} // namespace scaffaro
