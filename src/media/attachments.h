#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace scaffaro {

class Card;

// One of the three attached files of a card: the copy's file name (no folder)
// and a free description.
struct AttachmentSlot {
    QString name;
    QString description;
};
inline constexpr int kAttachmentSlots = 3;
using AttachmentSlots = std::array<AttachmentSlot, kAttachmentSlots>;

inline constexpr const char* kAttachmentFolderName = "Documenti_Allegati";
// Program folder + "Documenti_Allegati": one flat folder shared by all cards.
QString AttachmentFolder(const QString& programFolder);

// The path of the copy that a stored name refers to. Names come from the
// archive, which may have been written by anyone: a blank name, "." or "..",
// or a name holding a path separator (either kind, so an archive written on
// another system cannot climb out either) gives nothing, so no file outside
// the folder is ever opened or written.
std::optional<QString> AttachmentPath(const QString& programFolder, QStringView name);
// The text handed to the desktop opener: the copy's path between double
// quotes, so that names with blanks pass as one path; nothing for a refused
// name, nor for a link, a FIFO or a folder where the copy should be.
std::optional<QString> AttachmentOpenCommand(const QString& programFolder, QStringView name);

// The name a chosen file is attached under: its name part, trimmed, as the
// record stores it (Windows-1252, at most 250 characters).
QString AttachmentName(const QString& chosenPath);

enum class AttachOutcome {
    Copied,       // the folder now holds a copy of the chosen file
    Declined,     // a file of that name was there and the user kept it
    AlreadyThere, // the chosen file is the folder's own file: left as it is
    Unusable,     // a link, a FIFO or a file in place of the copy or its folder
    Failed        // folder or copy failed, or the name was refused
};

// Copies the chosen file into the attachment folder (made with its parents)
// under its own name. When a file of that name is already there,
// `replaceExisting` is asked first; a refusal keeps the older file. The copy
// goes through a temporary file in the folder that then takes the name, so a
// failed copy leaves the older file whole; a link in place of the folder or
// the copy is refused, never written through. Only a regular file is copied:
// a FIFO or a device is refused without waiting on it. The copy gets the
// usual permissions of a new file, never an execute bit.
AttachOutcome CopyIntoAttachments(const QString& programFolder, const QString& chosenPath,
                                  const std::function<bool()>& replaceExisting);

// The slots as the editor's hidden labels hold them, trimmed.
AttachmentSlots SlotsFromCard(const Card& card);
// Writes the slots back into the editor's hidden labels, trimmed.
void SlotsToCard(const AttachmentSlots& entries, Card& card);

} // namespace scaffaro
