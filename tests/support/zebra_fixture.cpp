/*
 * Builds test fixtures for catalogue look-ups: ISO 2709 records made from fields, a Zebra Z39.50
 * server run from a temporary folder, a loopback-only catalogue list, and a misbehaving server.
 * ZebraServer writes its own config and indexing rules when constructed; AddDatabase indexes one
 * folder of records per call and records any failure in m_error, which Start checks before
 * committing and launching zebrasrv on a free port. RogueServer listens on a port of its own and
 * serves clients on a thread, optionally relaying them to a Zebra port, until its destructor wakes
 * that thread through a pipe.
 */
#include "support/zebra_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace scaffaro::test {

QByteArray Iso2709(const QList<RawField>& fields, char leader9)
{
    QByteArray directory;
    QByteArray body;
    for (const RawField& f : fields) {
        QByteArray data;
        // Tags compare as bytes, so "001" to "009" are control fields holding raw data; the rest
        // get indicators and subfields, each subfield prefixed by 0x1F and its code.
        if (f.tag < "010") {
            data = f.data;
        } else {
            data = f.indicators;
            for (const auto& [code, value] : f.subfields)
                data += '\x1F' + QByteArray(1, code) + value;
        }
        data += '\x1E';
        // Each directory entry is 12 bytes: tag, length of the field with its terminator (4
        // digits), and its offset in the body (5 digits).
        directory += f.tag + QByteArray::number(data.size()).rightJustified(4, '0') +
                     QByteArray::number(body.size()).rightJustified(5, '0');
        body += data;
    }
    directory += '\x1E';
    // The leader is 24 bytes and the body starts after the directory and its terminator; one field
    // "001" holding "abc" gives a directory of 13 bytes, base 37, a body of 4 and a length of 42,
    // counting the final 0x1D.
    const int base = 24 + int(directory.size());
    const int length = base + int(body.size()) + 1;
    // The leader's pieces add to 24 bytes: 5 for the length, "nam ", the coding byte, "22", 5 for
    // the base and "   4500".
    QByteArray leader = QByteArray::number(length).rightJustified(5, '0') + "nam " + leader9 +
                        "22" + QByteArray::number(base).rightJustified(5, '0') + "   4500";
    return leader + directory + body + '\x1D';
}

namespace {

// The indexes the look-up asks for (bib-1: 7 ISBN, 4 title, 1003 author),
// for each syntax's tags.
// Each element is declared with its parents (tag, indicators, subfield).
QByteArray index(const char* tag, const char* subfield, const char* use)
{
    const QByteArray t(tag);
    // The element, its indicator level and the subfield are each declared; the subfield line alone
    // carries word indexing.
    return "elm " + t + " " + use + " -\nelm " + t + "/? " + use + " -\nelm " + t + "/?/" +
           subfield + " " + use + " !:w\n";
}

QByteArray abstractSyntax(bool unimarc)
{
    QByteArray text = unimarc ? "name unimarc\nreference UNIMARC\nmarc unimarc.mar\n"
                              : "name marc21x\nreference USmarc\nmarc usmarc.mar\n";
    text += "attset bib1.att\ntagset usmarc.tag\nesetname F @\nesetname B @\nall any\n";
    if (unimarc) {
        text += index("010", "a", "ISBN");
        // In UNIMARC, 200 $a and $e index as title and $f as author; MARC 21 below uses 245 $a and
        // $b for title.
        text += "elm 200 Title -\nelm 200/? Title -\nelm 200/?/a Title !:w\n"
                "elm 200/?/e Title !:w\nelm 200/?/f Author !:w\n";
        text += index("700", "a", "Author");
        text += index("701", "a", "Author");
    } else {
        text += index("020", "a", "ISBN");
        text += "elm 245 Title -\nelm 245/? Title -\nelm 245/?/a Title !:w\n"
                "elm 245/?/b Title !:w\n";
        text += index("100", "a", "Author");
    }
    return text;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

ZebraServer::ZebraServer()
{
    const QString d = m_dir.path() + u'/';
    QDir().mkpath(d + QStringLiteral("register"));
    QDir().mkpath(d + QStringLiteral("tmp"));
    writeFile(d + QStringLiteral("unimarc.abs"), abstractSyntax(true));
    writeFile(d + QStringLiteral("unimarc.mar"), "name unimarc\nreference UNIMARC\n");
    writeFile(d + QStringLiteral("marc21x.abs"), abstractSyntax(false));
    // The temporary folder comes first in profilePath, so the .abs and .mar files written here are
    // found there; the register is capped at 100M and anonymous users may read.
    const QByteArray config = "profilePath: " + d.toUtf8() + ":/usr/share/idzebra-2.0/tab\n" +
                              "attset: bib1.att\n" + "register: " + d.toUtf8() + "register:100M\n" +
                              "keyTmpDir: " + d.toUtf8() + "tmp\n" + "lockDir: " + d.toUtf8() +
                              "tmp\n" + "perm.anonymous: r\n";
    writeFile(d + QStringLiteral("zebra.cfg"), config);
}

ZebraServer::~ZebraServer()
{
    Stop();
}

void ZebraServer::AddDatabase(const QString& name, bool unimarc, const QList<QByteArray>& records)
{
    // Each database gets its own numbered folder, and records are named r0000.mrc, r0001.mrc and
    // so on, one file per record.
    const QString folder = m_dir.path() + QStringLiteral("/records%1").arg(m_databases++);
    QDir().mkpath(folder);
    for (qsizetype i = 0; i < records.size(); ++i)
        writeFile(folder + QStringLiteral("/r%1.mrc").arg(i, 4, 10, QChar(u'0')), records[i]);
    QProcess index;
    index.setWorkingDirectory(m_dir.path());
    index.start(QStringLiteral("zebraidx"),
                {QStringLiteral("-c"), QStringLiteral("zebra.cfg"), QStringLiteral("-l"),
                 QStringLiteral("zebraidx.log"), QStringLiteral("-t"),
                 unimarc ? QStringLiteral("grs.marc.unimarc") : QStringLiteral("grs.marc.marc21x"),
                 QStringLiteral("-d"), name, QStringLiteral("update"), folder});
    // A timeout or nonzero exit leaves the process output in m_error, which makes Start fail
    // without launching anything.
    if (!index.waitForFinished(60000) || index.exitCode() != 0)
        m_error = QStringLiteral("zebraidx failed: ") + QString::fromUtf8(index.readAll());
}

bool ZebraServer::Start()
{
    if (!m_error.isEmpty())
        return false;
    QProcess commit;
    commit.setWorkingDirectory(m_dir.path());
    commit.start(QStringLiteral("zebraidx"),
                 {QStringLiteral("-c"), QStringLiteral("zebra.cfg"), QStringLiteral("-l"),
                  QStringLiteral("zebraidx.log"), QStringLiteral("commit")});
    commit.waitForFinished(60000);
    // A free port can be taken before zebrasrv binds it, so up to five ports are tried, each with
    // a fresh server.
    for (int attempt = 0; attempt < 5 && m_pid == 0; ++attempt) {
        m_port = FreeLoopbackPort();
        const QString listen = QStringLiteral("tcp:127.0.0.1:%1").arg(m_port);
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("zebrasrv"),
                                     {QStringLiteral("-S"), QStringLiteral("-c"),
                                      QStringLiteral("zebra.cfg"), QStringLiteral("-l"),
                                      QStringLiteral("zebrasrv.log"), listen},
                                     m_dir.path(), &pid)) {
            m_error = QStringLiteral("zebrasrv could not be started");
            return false;
        }
        // Ready when it accepts a connection; it may also have lost the port.
        for (int i = 0; i < 200; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(quint16(m_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (up) {
                m_pid = pid;
                break;
            }
            // A server that has already exited has likely lost the port; the next attempt picks
            // another.
            if (::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid))
                break; // exited: try another port
            QThread::msleep(20);
        }
        // kill with signal 0 only checks that the process exists; a server still running but not
        // listening is killed and waited for before the next try.
        if (m_pid == 0 && ::kill(pid_t(pid), 0) == 0) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
    }
    if (m_pid == 0)
        m_error = QStringLiteral("zebrasrv did not start listening");
    return m_pid != 0;
}

void ZebraServer::Stop()
{
    if (m_pid == 0)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    // SIGTERM gets up to two seconds (100 checks 20 ms apart) before SIGKILL and a blocking wait.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_t(m_pid), nullptr, WNOHANG) == pid_t(m_pid)) {
            m_pid = 0;
            return;
        }
        QThread::msleep(20);
    }
    ::kill(pid_t(m_pid), SIGKILL);
    ::waitpid(pid_t(m_pid), nullptr, 0);
    // Zeroing the pid makes a second Stop, such as the destructor's, do nothing.
    m_pid = 0;
}

bool WriteLoopbackCatalogues(const QString& folder, const QStringList& lines)
{
    for (const QString& line : lines) {
        const QStringList parts = line.split(u'|');
        if (parts.size() < 2 || !parts[1].trimmed().startsWith(QLatin1String("127.0.0.1:")))
            return false;
    }
    return writeFile(folder + QStringLiteral("Cataloghi.txt"),
                     ("# test: loopback only\n" + lines.join(u'\n') + u'\n').toUtf8());
}

int FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the kernel choose; getsockname reads the choice back, and closing the socket
    // frees the port again, which is why Start retries.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

RogueServer::RogueServer(Kind kind, int upstreamPort) : m_kind(kind), m_upstream(upstreamPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 8);
    socklen_t length = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
    // The pipe lets the destructor wake the thread out of poll; on failure both ends are -1.
    if (::pipe(m_wake) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_thread = new std::thread([this] { run(); });
}

RogueServer::~RogueServer()
{
    const char stop = 0;
    // If the wake byte cannot be sent, shutting down the listening socket is the fallback. The
    // thread is joined before any descriptor is closed, so run never polls a closed one.
    if (::write(m_wake[1], &stop, 1) != 1)
        ::shutdown(m_listen, SHUT_RDWR);
    auto* thread = static_cast<std::thread*>(m_thread);
    thread->join();
    delete thread;
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void RogueServer::run()
{
    // Each client with its upstream connection (Zebra) and how many of
    // Zebra's reads have been passed on.
    struct Pair {
        int client;
        int upstream;
        int answers;
    };
    std::vector<Pair> pairs;
    for (;;) {
        // The layout is fixed: 0 is the wake pipe, 1 the listener, then each pair at 2+2i (client)
        // and 3+2i (upstream). A Silent pair's upstream is -1, which poll skips.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.upstream, short(p.upstream >= 0 ? POLLIN : 0), 0});
        }
        // A failed poll, for instance one interrupted by a signal, simply polls again.
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        // Only the connections polled above have events to read.
        const size_t polled = pairs.size();
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            int upstream = -1;
            // Only BreaksOff opens an upstream connection; a Silent client keeps upstream at -1
            // and what it sends is read and dropped.
            if (client >= 0 && m_kind == Kind::BreaksOff) {
                upstream = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(quint16(m_upstream));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a);
            }
            if (client >= 0)
                pairs.push_back({client, upstream, 0});
        }
        char buffer[65536];
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& u = fds[3 + 2 * i];
            bool closeIt = false;
            if (c.revents) {
                const ssize_t n = ::read(p.client, buffer, sizeof buffer);
                if (n <= 0)
                    closeIt = true;
                else if (p.upstream >= 0 && ::write(p.upstream, buffer, size_t(n)) != n)
                    closeIt = true;
                // A silent server reads and never answers.
            }
            if (!closeIt && p.upstream >= 0 && u.revents) {
                const ssize_t n = ::read(p.upstream, buffer, sizeof buffer);
                if (n <= 0) {
                    closeIt = true;
                } else if (p.answers++ == 0) {
                    // The answer to the greeting goes through whole.
                    closeIt = ::write(p.client, buffer, size_t(n)) != n;
                } else {
                    // Half of the next one, then the line goes dead.
                    const ssize_t half = std::max<ssize_t>(1, n / 2);
                    closeIt = true;
                    if (::write(p.client, buffer, size_t(half)) != half)
                        closeIt = true;
                }
            }
            if (closeIt) {
                ::close(p.client);
                if (p.upstream >= 0)
                    ::close(p.upstream);
                // Pairs are only marked here and removed after the loop, so indexes into fds stay
                // aligned while it runs.
                p.client = -1;
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    // Once woken, the thread closes every remaining connection before returning to the joining
    // destructor.
    for (const Pair& p : pairs) {
        ::close(p.client);
        if (p.upstream >= 0)
            ::close(p.upstream);
    }
}

} // namespace scaffaro::test
