#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

namespace scaffaro::test {

// One field of a record written by code: a control field (tag below 010)
// holds `data`; a data field its two indicators and subfields, each as
// the bytes the record carries (UTF-8, or MARC-8 for a MARC-8 record).
struct RawField {
    QByteArray tag;
    QByteArray data;
    QByteArray indicators = "  ";
    QList<std::pair<char, QByteArray>> subfields;
};

// A record as ISO 2709 bytes: leader, directory, fields. `leader9` is the
// leader's character-coding byte (' ' or 'a').
QByteArray Iso2709(const QList<RawField>& fields, char leader9 = ' ');

// A Zebra Z39.50 server on 127.0.0.1 at a free port, over databases built
// from the records given: its own indexing rules for UNIMARC and MARC 21
// (the grs.marc filter). Started by the test, stopped by its pid.
class ZebraServer {
public:
    ZebraServer();
    ~ZebraServer();

    // Records of one database; call before Start.
    void AddDatabase(const QString& name, bool unimarc, const QList<QByteArray>& records);
    // Indexes the databases and starts the server; false (with the reason
    // in error()) when Zebra could not be made to run.
    bool Start();
    void Stop();
    int port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    int m_port = 0;
    qint64 m_pid = 0;
    QString m_error;
    int m_databases = 0;
};

// Writes Cataloghi.txt in the Program folder `folder` before the program
// reads it: "name | 127.0.0.1:port/database | syntax | charset" lines only.
// False when a line would send the program anywhere but 127.0.0.1.
bool WriteLoopbackCatalogues(const QString& folder, const QStringList& lines);

// A port on 127.0.0.1 with nobody listening, free when it was asked.
int FreeLoopbackPort();

// A server on 127.0.0.1 that accepts connections and keeps silent, or one
// that passes the first answer of a Zebra server on and breaks off the next
// one half-way. Runs on its own thread until destroyed.
class RogueServer {
public:
    enum class Kind { Silent, BreaksOff };
    explicit RogueServer(Kind kind, int upstreamPort = 0);
    ~RogueServer();
    int port() const { return m_port; }

private:
    void run();
    Kind m_kind;
    int m_upstream;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    void* m_thread = nullptr;
};

} // namespace scaffaro::test
