#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <unistd.h>

namespace scaffaro::fuzz {

// A folder of this process on tmpfs when there is one (with its trailing
// separator), and the Gui application the picture readers need. The
// decoders' warnings about broken input are dropped: printing them costs
// more than the decoding and tells nothing a crash would not.
inline QString ScratchFolder()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm")
                             : QDir::tempPath();
    const QString folder = QStringLiteral("%1/scaffaro-fuzz-%2/").arg(base).arg(::getpid());
    QDir().mkpath(folder);
    return folder;
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace scaffaro::fuzz
