/*
 * Gives each editor test the real TfrmLibri window, built over a RecordingServices instance and
 * shown and active before the test body runs. Helpers on the services' folder write a numbered
 * archive of fixed-size BookRecord blocks and read single records back from it. Widget helpers
 * find children by object name, type into line edits and click PictureWidget commands. Tests drive
 * the window through these helpers, then check either the widgets or the bytes on disk.
 */
#pragma once

#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "card/card.h"
#include "common/widgets_ui.h"
#include "editor/editor_window.h"
#include "media/cover_store.h"
#include "support/recording_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace scaffaro::test {

// The real editor window on a temporary Program folder, shown and active.
struct EditorFixture : ::testing::Test {
    // Declared before editor so that it is built first: the window's constructor receives it, and
    // members are initialised in declaration order.
    RecordingServices services;
    TfrmLibri editor{services};
    // Bound only after editor exists, for the same reason; tests use it to change the card without
    // going through the widgets.
    Card& card = editor.card();

    void SetUp() override
    {
        editor.show();
        editor.activateWindow();
        // Fatal here so that no test runs against an inactive window, where
        // QApplication::focusWidget would not report the editor's fields.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    }

    QString archivePath() const { return services.path(kArchiveFileName); }
    QString coverPath(int n) const
    {
        return services.path(QStringLiteral("Copertine_Libri/Foto_%1.jpg").arg(n));
    }

    // Record k of a test archive: "Libro k" by "Autore k", with attachments.
    static BookRecord bookRecord(int k)
    {
        BookRecord r;
        r.setField(Titolo, QStringLiteral("Libro %1").arg(k));
        r.setField(Autore, QStringLiteral("Autore %1").arg(k));
        r.setField(Editore, QStringLiteral("Editore %1").arg(k));
        r.setField(Note, QStringLiteral("Nota %1").arg(k));
        r.setField(File01, QStringLiteral("allegato_%1.pdf").arg(k));
        r.setField(Desc01, QStringLiteral("Recensione %1").arg(k));
        return r;
    }

    // Truncates any existing archive and writes records 1..count back to back, so record k starts
    // at byte (k-1)*kRecordSize.
    void writeArchive(int count)
    {
        QFile file(archivePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int k = 1; k <= count; ++k)
            file.write(bookRecord(k).data(), kRecordSize);
    }

    QByteArray archiveBytes() const
    {
        QFile file(archivePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    BookRecord storedRecord(int n) const
    {
        const QByteArray bytes = archiveBytes();
        BookRecord r;
        // n counts from 1: n = 2 needs at least two whole records and copies the block at offset
        // kRecordSize; a shorter file yields the BookRecord untouched.
        if (bytes.size() >= n * kRecordSize)
            std::copy_n(bytes.constData() + (n - 1) * kRecordSize, kRecordSize, r.data());
        return r;
    }

    // A one-colour picture file; the format follows the extension.
    static void writePicture(const QString& path, QSize size, QColor colour)
    {
        // QImage::save does not create folders, so the picture's folder is made first.
        QDir().mkpath(QFileInfo(path).path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    static QSize pictureSize(const QString& path)
    {
        const auto picture = ReadPicture(path);
        // Gives an empty QSize when ReadPicture yields nothing.
        return picture ? picture->size() : QSize();
    }

    template <typename T = QWidget> T* child(const QString& name)
    {
        T* widget = editor.findChild<T*>(name);
        // The check is non-fatal: a missing widget is reported by its name, and the test goes on
        // with a null pointer.
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    QLineEdit* edit(const QString& name) { return child<QLineEdit>(name); }
    QString label(const QString& name) { return child<QLabel>(name)->text(); }
    QString shownPosition() { return label(QStringLiteral("lblPosizione")); }
    QImage shownCover() { return child<PictureWidget>(QStringLiteral("imgFoto"))->image(); }

    void click(const QString& name)
    {
        // Clicks only when the widget was found, so a wrong name fails the expectation in child
        // instead of crashing here.
        if (auto* picture = child<PictureWidget>(name))
            QTest::mouseClick(picture, Qt::LeftButton);
    }

    void type(const QString& field, const QString& text)
    {
        QLineEdit* e = edit(field);
        e->setFocus();
        // Selecting first makes the typed text replace the field's content rather than add to it.
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    QString focusedName() const
    {
        QWidget* w = QApplication::focusWidget();
        // Empty when no widget of the application has the focus.
        return w ? w->objectName() : QString();
    }

    QList<MessageKind> messageKinds() const
    {
        QList<MessageKind> kinds;
        for (const RecordedMessage& m : services.messages)
            kinds << m.kind;
        return kinds;
    }
};

} // namespace scaffaro::test

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
