/*
 * Turns the text of Cataloghi.txt into the list of catalogues to search. ReadCatalogueList opens
 * the file beneath the Program folder; if the file is missing, it first writes the preset text.
 * Either way, the text goes to ParseCatalogueList, which splits it into lines, drops comments and
 * blanks, and hands each remaining line to parseLine. parseLine fills one LibraryCatalogue or
 * gives the Italian reason shown to the user. A bad line is only reported, and the lines after it
 * are still read.
 */
#include "lookup/library_catalogues.h"

#include "common/program_files.h"

#include <QFile>
#include <QFileDevice>

namespace scaffaro {

QString LibraryCatalogue::address() const
{
    // With host opac.sbn.it, port 2100 and database nopac this gives "opac.sbn.it:2100/nopac".
    return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database);
}

namespace {

bool parseLine(const QString& line, LibraryCatalogue& out, QString& why)
{
    const QStringList parts = line.split(u'|');
    if (parts.size() != 4) {
        why = QStringLiteral("servono quattro parti separate da '|' (nome | indirizzo:porta/"
                             "archivio | unimarc o marc21 | utf-8 o marc-8)");
        return false;
    }
    out.name = parts[0].trimmed();
    if (out.name.isEmpty()) {
        why = QStringLiteral("manca il nome del catalogo");
        return false;
    }
    const QString address = parts[1].trimmed();
    const qsizetype slash = address.indexOf(u'/');
    // Searching back from the slash takes the last colon before the database, so a colon after the
    // slash is never taken as the port's. With no slash, slash is -1 and the check below rejects
    // the address whatever colon holds.
    const qsizetype colon = address.lastIndexOf(u':', slash);
    // Rejects an address with no slash or colon, one that starts with either, and one ending at
    // the slash with no database, such as "host:210/".
    if (slash <= 0 || colon <= 0 || slash == address.size() - 1) {
        why = QStringLiteral("l'indirizzo \"%1\" non è nella forma indirizzo:porta/archivio")
                  .arg(address);
        return false;
    }
    bool ok = false;
    out.host = address.left(colon);
    // For "lx2.loc.gov:210/LCDB" colon is 11 and slash 15, so mid(12, 3) gives "210". An empty or
    // non-numeric port leaves ok false.
    out.port = address.mid(colon + 1, slash - colon - 1).toInt(&ok);
    out.database = address.mid(slash + 1);
    if (!ok || out.port <= 0 || out.port > 65535 || out.host.contains(u' ') ||
        out.database.contains(u' ')) {
        why = QStringLiteral("l'indirizzo \"%1\" non è nella forma indirizzo:porta/archivio")
                  .arg(address);
        return false;
    }
    const QString syntax = parts[2].trimmed().toLower();
    if (syntax == QLatin1String("unimarc")) {
        out.syntax = RecordSyntax::Unimarc;
    } else if (syntax == QLatin1String("marc21") || syntax == QLatin1String("usmarc")) {
        out.syntax = RecordSyntax::Marc21;
    } else {
        why = QStringLiteral("il formato \"%1\" non è unimarc né marc21").arg(parts[2].trimmed());
        return false;
    }
    const QString charset = parts[3].trimmed().toLower();
    if (charset == QLatin1String("utf-8") || charset == QLatin1String("utf8")) {
        out.charset = RecordCharset::Utf8;
    } else if (charset == QLatin1String("marc-8") || charset == QLatin1String("marc8")) {
        out.charset = RecordCharset::Marc8;
    } else {
        why = QStringLiteral("la codifica \"%1\" non è utf-8 né marc-8").arg(parts[3].trimmed());
        return false;
    }
    return true;
}

} // namespace

CatalogueList ParseCatalogueList(const QString& text)
{
    CatalogueList list;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Everything from the first '#' is dropped, so no name, host or database can hold a '#'.
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        LibraryCatalogue catalogue;
        QString why;
        if (parseLine(line, catalogue, why))
            list.catalogues << catalogue;
        else
            list.problems << QStringLiteral("riga %1: %2").arg(i + 1).arg(why);
    }
    return list;
}

QString DefaultCatalogueFile()
{
    return QStringLiteral(
        "# Cataloghi delle biblioteche in cui Scaffaro cerca i libri, nell'ordine.\n"
        "# Una riga per catalogo:\n"
        "#   nome | indirizzo:porta/archivio | unimarc o marc21 | utf-8 o marc-8\n"
        "# Per aggiungere un catalogo regionale, scrivere una riga come queste con i dati\n"
        "# Z39.50 indicati dalla biblioteca. Il carattere # inizia un commento.\n"
        "\n"
        "Servizio Bibliotecario Nazionale | opac.sbn.it:2100/nopac | unimarc | utf-8\n"
        "Library of Congress | lx2.loc.gov:210/LCDB | marc21 | utf-8\n");
}

CatalogueList ReadCatalogueList(const QString& programFolder)
{
    // A file of the Program folder: reached beneath it, never through a link.
    const QString name = QLatin1String(kCataloguesFileName);
    QFile file;
    switch (OpenProgramFile(file, programFolder, name)) {
    case OpenOutcome::Opened: {
        // A catalogue list is a few lines: anything larger is not one.
        const QByteArray bytes = file.read(1 << 20);
        return ParseCatalogueList(QString::fromUtf8(bytes));
    }
    // An unreadable file is left as it is and not overwritten; the list has no catalogues and one
    // problem.
    case OpenOutcome::Unreadable: {
        CatalogueList list;
        list.problems << QStringLiteral("il file %1 non si può leggere")
                             .arg(QLatin1String(kCataloguesFileName));
        return list;
    }
    // Only a missing file falls through to writing the presets.
    case OpenOutcome::Missing:
        break;
    }
    const QString text = DefaultCatalogueFile();
    // The presets are used for this search even when writing the file fails. `written` is true
    // only when every byte was written, since the lambda returns false on a short write.
    CatalogueList list = ParseCatalogueList(text);
    QString error;
    list.written = WriteProgramFile(
                       programFolder, name,
                       [&text](QFileDevice& device) {
                           const QByteArray bytes = text.toUtf8();
                           return device.write(bytes) == bytes.size();
                       },
                       NewFileMode::KeepReplaced, &error) == FileFailure::None;
    return list;
}

} // namespace scaffaro
