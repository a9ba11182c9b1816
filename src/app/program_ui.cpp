/*
 * Builds and owns the program's windows. The constructor makes the start window at once and gives
 * it a callback that yields the editor. The other windows are made in one fixed order, either
 * after the start window's first paint or when the editor or the creation order is first asked
 * for. m_windows owns every window in creation order. The windows made after the editor are handed
 * its card, which is why destruction runs backwards.
 */
#include "app/program_ui.h"

#include "app/start_window.h"
#include "card/card.h"
#include "catalogue/export_window.h"
#include "dewey/dewey_window.h"
#include "editor/editor_window.h"
#include "help/help_window.h"
#include "help/info_window.h"
#include "help/splash_window.h"
#include "media/attachments_window.h"
#include "media/slideshow_window.h"
#include "media/zoom_window.h"
#include "print/card_preview_window.h"
#include "print/card_print_window.h"
#include "search/search_window.h"

#include <QTimer>

namespace scaffaro {

Program::Program(Services& services, std::function<void()> terminate) : m_services(services)
{
    auto start = std::make_unique<TfrmAvvio>(services, std::move(terminate));
    m_start = start.get();
    m_windows.push_back(std::move(start));
    // The editor does not exist yet, so the start window gets a callback instead of a pointer.
    // Calling the callback builds the other windows on demand.
    m_start->setEditor([this] { return &editor(); });
    // Queued, so the first paint reaches the screen before the others are built.
    QObject::connect(m_start, &TfrmAvvio::firstPainted, m_start,
                     [this] { QTimer::singleShot(0, m_start, [this] { createOtherWindows(); }); });
}

void Program::createOtherWindows()
{
    // m_editor is set only below, so a non-null editor means everything is already built. This
    // keeps the queued call, editor() and creationOrder() from building the windows twice.
    if (m_editor)
        return;
    Services& services = m_services;
    m_windows.push_back(std::make_unique<TfrmGuida>(services));
    m_windows.push_back(std::make_unique<TfrmInfo>(services));
    m_windows.push_back(std::make_unique<TfrmSplash>(services));
    auto editor = std::make_unique<TfrmLibri>(services);
    m_editor = editor.get();
    m_windows.push_back(std::move(editor));
    // The editor is pushed before every window that takes this card, so popping in reverse
    // destroys those windows before the card's owner.
    Card& card = m_editor->card();
    m_windows.push_back(std::make_unique<TfrmSlideshow_Libri>(services));
    m_windows.push_back(std::make_unique<TfrmZoom>(services));
    m_windows.push_back(std::make_unique<TfrmAllegaCartella>(services, card));
    m_windows.push_back(std::make_unique<TfrmCodici_Dewey>(services, card));
    m_windows.push_back(std::make_unique<TfrmAnteprimaLibri>(services, card));
    m_windows.push_back(std::make_unique<TfrmStampaLibri>(services, card));
    m_windows.push_back(std::make_unique<TfrmTrovaLibri>(services, card));
    m_windows.push_back(std::make_unique<TfrmExpLibri>(services));

    m_editor->setStartWindow(m_start);
}

TfrmLibri& Program::editor()
{
    createOtherWindows();
    return *m_editor;
}

Program::~Program()
{
    // Reverse order: the windows created after the editor hold its card.
    while (!m_windows.empty())
        m_windows.pop_back();
}

QStringList Program::creationOrder()
{
    createOtherWindows();
    QStringList names;
    for (const auto& w : m_windows)
        names << w->objectName();
    return names;
}

} // namespace scaffaro
