#include "media/attachments.h"

#include "archive/book_record.h"
#include "archive/short_text.h"
#include "card/card.h"
#include "common/program_files.h"

#include <QFile>
#include <QFileInfo>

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

// The copy is written beside the target and then takes its name
// (WriteProgramFile): a failed copy leaves an older file whole, and a link of
// that name is refused, never written through. Only a regular file is read.
// The copy never carries an execute bit, whatever the original's: "Apri"
// hands it to the desktop, which may run what is executable.
FileFailure CopyFile(const QString& source, const QString& programFolder, const QString& name)
{
    QFile in;
    if (OpenRegularFile(in, source) != OpenOutcome::Opened)
        return FileFailure::Failed;
    return WriteProgramFile(
        programFolder, QLatin1String(kAttachmentFolderName) + u'/' + name,
        [&in](QFileDevice& out) {
            QByteArray chunk(1 << 16, Qt::Uninitialized);
            qint64 got = 0;
            while ((got = in.read(chunk.data(), chunk.size())) > 0) {
                if (out.write(chunk.constData(), got) != got)
                    return false;
            }
            return got == 0 && in.error() == QFileDevice::NoError;
        },
        NewFileMode::Fresh);
}

} // namespace

QString AttachmentFolder(const QString& programFolder)
{
    return programFolder + QLatin1String(kAttachmentFolderName);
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
    // A link, a FIFO or a folder in place of the copy (or of the folder) is
    // never handed to the desktop; a missing copy is, as the desktop says so.
    QFile copy;
    if (OpenProgramFile(copy, programFolder,
                        QLatin1String(kAttachmentFolderName) + u'/' + TrimText(name)) ==
        OpenOutcome::Unreadable)
        return std::nullopt;
    return u'"' + *path + u'"';
}

QString AttachmentName(const QString& chosenPath)
{
    // The card stores the name as a field of the record: in Windows-1252,
    // where a character outside it becomes its look-alike or "?", and cut
    // at the field's length. The copy takes that very name, so the name the
    // record gives back always finds it.
    BookRecord stored;
    stored.setField(File01, QFileInfo(chosenPath).fileName());
    return TrimText(stored.field(File01));
}

AttachOutcome CopyIntoAttachments(const QString& programFolder, const QString& chosenPath,
                                  const std::function<bool()>& replaceExisting)
{
    const std::optional<QString> target = AttachmentPath(programFolder, AttachmentName(chosenPath));
    if (!target)
        return AttachOutcome::Failed;
    switch (MakeProgramFolder(programFolder, QLatin1String(kAttachmentFolderName))) {
    case FileFailure::None:
        break;
    case FileFailure::Unusable:
        return AttachOutcome::Unusable;
    default:
        return AttachOutcome::Failed;
    }
    if (NameTaken(*target)) {
        if (!replaceExisting())
            return AttachOutcome::Declined;
        // Copying a file over itself would only risk it.
        if (SameFile(chosenPath, *target))
            return AttachOutcome::AlreadyThere;
    }
    // A copy replaces only a file it could have written over (WriteProgramFile).
    switch (CopyFile(chosenPath, programFolder, QFileInfo(*target).fileName())) {
    case FileFailure::None:
        return AttachOutcome::Copied;
    case FileFailure::Unusable:
        return AttachOutcome::Unusable;
    default:
        return AttachOutcome::Failed;
    }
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
