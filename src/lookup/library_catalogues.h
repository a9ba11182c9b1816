#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace scaffaro {

inline constexpr const char* kCataloguesFileName = "Cataloghi.txt";

enum class RecordSyntax { Unimarc, Marc21 };
enum class RecordCharset { Utf8, Marc8 };

// One library catalogue that answers Z39.50, as a line of Cataloghi.txt:
//   name | host:port/database | unimarc or marc21 | utf-8 or marc-8
struct LibraryCatalogue {
    QString name;
    QString host; // host name or address
    int port = 210;
    QString database;
    RecordSyntax syntax = RecordSyntax::Unimarc;
    RecordCharset charset = RecordCharset::Utf8;

    // "host:port/database", as ZOOM takes it.
    QString address() const;
};

struct CatalogueList {
    QList<LibraryCatalogue> catalogues; // in the file's order
    QStringList problems; // one per line left out: "riga 3: …", or why the file could not be read
    bool written = false; // the file was missing and has been written with the presets
};

// Reads the lines of a catalogue file; '#' starts a comment, blank lines
// are passed over, a damaged line is left out and reported.
CatalogueList ParseCatalogueList(const QString& text);

// The text of a new catalogue file: how to write a line, then the national
// catalogue and the Library of Congress.
QString DefaultCatalogueFile();

// The catalogues of Cataloghi.txt in the Program folder (ending with a
// separator). A missing file is written first with the presets, so the user
// finds it and can add a regional catalogue.
CatalogueList ReadCatalogueList(const QString& programFolder);

} // namespace scaffaro
