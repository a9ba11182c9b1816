/*
 * Builds the help dialog: a banner, a title label, a read-only text area for one topic, a link to
 * the PDF manual and a close button, all placed at fixed coordinates on a centred panel. showTopic
 * fills the title and text from a HelpTopic, and ShowHelpTopic ties the pieces together by
 * building the dialog, showing the topic chosen by id and running it modally. Clicking the link
 * finds the manual through ManualPath and hands its path to the services' opener.
 */
#include "help/help_window.h"

#include "common/program_files.h"
#include "common/widgets_ui.h"
#include "common/window_frame_ui.h"
#include "help/help_manual.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace scaffaro {

TfrmGuida::TfrmGuida(Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(services)
{
    setObjectName(QStringLiteral("frmGuida"));
    setWindowTitle(QStringLiteral(" Guida all'utilizzo del software"));
    resize(670, 572);
    SetGradientBackground(this, Qt::white, QColor(0xBF, 0xD8, 0xEF));

    QWidget* panel = AddCentredPanel(this, QSize(642, 540));
    new ShapeWidget(panel, QStringLiteral("shpSfondo"), QRect(8, 8, 625, 89), Qt::white, QColor(),
                    QColor(0xF5, 0xDE, 0xB3));
    new PictureWidget(panel, QStringLiteral("imgLogo"), QRect(24, 16, 587, 69),
                      QStringLiteral(":/help/guida_banner.svg"));

    m_title = AddLabel(panel, QStringLiteral("lblTitolo"), QPoint(8, 104),
                       QStringLiteral("Argomento della guida."), QStringLiteral("Arial"), 16, true,
                       QColor(0xDC, 0x14, 0x3C));

    m_text = new QPlainTextEdit(panel);
    m_text->setObjectName(QStringLiteral("txtGuida"));
    m_text->setGeometry(8, 128, 625, 350);
    // Read-only, wrapped to the widget's width, and broken inside a word only when that word is
    // wider than a line, so the text never needs the horizontal scroll bar that is switched off.
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    font.setBold(true);
    m_text->setFont(font);

    auto* pdf = new PictureWidget(panel, QStringLiteral("imgPDF"), QRect(8, 496, 27, 27),
                                  QStringLiteral(":/help/pdf.svg"), true);
    m_link = new LinkLabel(panel, QStringLiteral("lnkWeb"), QPoint(44, 500),
                           QStringLiteral("Visualizza guida in formato PDF"));
    m_link->attachPicture(pdf);
    connect(m_link, &LinkLabel::activated, this, &TfrmGuida::lnkWebClick);

    QPushButton* close = AddButton(panel, QStringLiteral("btnChiudi"), QRect(472, 490, 161, 38),
                                   QStringLiteral("Chiudi"), false);
    connect(close, &QPushButton::clicked, this, &TfrmGuida::btnChiudiClick);

    // FormShow: the outer size, frame included, is 676 × 598, centred on the screen.
    KeepOuterPlace(
        this,
        [this](const QMargins&) {
            // The rect starts at the origin; with a screen its centre moves to the available
            // area's centre, so a 1920×1080 area puts the top-left at (622, 241). Without a screen
            // it stays at (0, 0).
            QRect outer(QPoint(), QSize(676, 598));
            if (const QScreen* screen = this->screen())
                outer.moveCenter(screen->availableGeometry().center());
            return outer;
        },
        true);
}

void TfrmGuida::showTopic(const HelpTopic& topic)
{
    m_title->setText(topic.title);
    // Resizing the label to its new text keeps a title longer than the previous one from being
    // clipped.
    m_title->adjustSize();
    // The text area keeps paragraphs as lines of its own; CR LF is one break.
    m_text->setPlainText(
        HelpTopicText(topic).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TfrmGuida::btnChiudiClick()
{
    close();
}

void TfrmGuida::lnkWebClick()
{
    m_link->setColor(LinkLabel::kRest);
    const QString name = QStringLiteral("Guida.pdf");
    const QString manual =
        ManualPath(m_services.programFolder(), QCoreApplication::applicationDirPath());
    // A link or a special file in the manual's place in the catalogue folder
    // is not handed to the desktop: it would open whatever the link leads to.
    QFile file;
    // The check runs only when the chosen path lies in the catalogue folder, that is its own copy
    // or the path returned when no copy exists; a copy beside or installed with the program is
    // opened without it. Only an Unreadable outcome stops the click.
    if (manual.startsWith(m_services.programFolder()) &&
        OpenProgramFile(file, m_services.programFolder(), name) == OpenOutcome::Unreadable)
        return;
    // The path goes to the opener between double quotes, the same form the mail link uses.
    m_services.open(u'"' + manual + u'"');
}

void ShowHelpTopic(Services& services, QWidget* owner, HelpTopicId topic)
{
    // The dialog lives on this function's stack, so it is destroyed once runModal returns; `owner`
    // becomes its Qt parent.
    TfrmGuida window(services, owner);
    window.showTopic(HelpTopicOf(topic));
    services.runModal(window);
}

} // namespace scaffaro
