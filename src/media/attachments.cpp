#include "media/attachments.h"

#include "archive/short_text.h"
#include "card/card.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace scaffaro {

namespace {

std::filesystem::path NativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool IsSafeName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

// Something of that name is in the folder; a dangling link counts too, since
// it would be replaced.
bool NameTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool SameFile(const QString& a, const QString& b)
{
    std::error_code error;
    return std::filesystem::equivalent(NativePath(a), NativePath(b), error) && !error;
}

bool CopyThroughTemporary(const QString& source, const QString& folder, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile out(folder + QStringLiteral("/.allegato_XXXXXX"));
    if (!out.open())
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            return false;
    }
    if (in.error() != QFileDevice::NoError || !out.flush())
        return false;
    out.close();
    // A plain copy keeps the permissions of the original.
    out.setPermissions(in.permissions());
    std::error_code error;
    std::filesystem::rename(NativePath(out.fileName()), NativePath(target), error);
    if (error)
        return false;
    out.setAutoRemove(false);
    return true;
}

} // namespace

QString AttachmentFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("Documenti_Allegati");
}

std::optional<QString> AttachmentPath(const QString& programFolder, QStringView name)
{
    const QString trimmed = TrimText(name);
    if (!IsSafeName(trimmed))
        return std::nullopt;
    return AttachmentFolder(programFolder) + u'/' + trimmed;
}

std::optional<QString> AttachmentOpenCommand(const QString& programFolder, QStringView name)
{
    const std::optional<QString> path = AttachmentPath(programFolder, name);
    if (!path)
        return std::nullopt;
    return u'"' + *path + u'"';
}

QString AttachmentName(const QString& chosenPath)
{
    return TrimText(QFileInfo(chosenPath).fileName());
}

AttachOutcome CopyIntoAttachments(const QString& programFolder, const QString& chosenPath,
                                  const std::function<bool()>& replaceExisting)
{
    const std::optional<QString> target = AttachmentPath(programFolder, AttachmentName(chosenPath));
    if (!target)
        return AttachOutcome::Failed;
    const QString folder = AttachmentFolder(programFolder);
    if (!QDir().mkpath(folder))
        return AttachOutcome::Failed;
    if (NameTaken(*target)) {
        if (!replaceExisting())
            return AttachOutcome::Declined;
        // Copying a file over itself would only risk it.
        if (SameFile(chosenPath, *target))
            return AttachOutcome::AlreadyThere;
        // A copy replaces only a file it could have written over.
        const QFileInfo existing(*target);
        if (existing.isDir() || (existing.exists() && !existing.isWritable()))
            return AttachOutcome::Failed;
    }
    return CopyThroughTemporary(chosenPath, folder, *target) ? AttachOutcome::Copied
                                                             : AttachOutcome::Failed;
}

AttachmentSlots SlotsFromCard(const Card& card)
{
    AttachmentSlots entries;
    for (int k = 0; k < kAttachmentSlots; ++k) {
        entries[k].name = TrimText(card.text(File01 + k));
        entries[k].description = TrimText(card.text(Desc01 + k));
    }
    return entries;
}

void SlotsToCard(const AttachmentSlots& entries, Card& card)
{
    for (int k = 0; k < kAttachmentSlots; ++k) {
        card.setText(File01 + k, TrimText(entries[k].name));
        card.setText(Desc01 + k, TrimText(entries[k].description));
    }
}

} // namespace scaffaro
