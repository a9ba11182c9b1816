#pragma once

#include "common/services.h"
#include "lookup/catalogue_search.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QThread;

namespace scaffaro {

// The look-up under way: which catalogue is being asked, a moving bar and
// Annulla; the search runs on its own thread so the window never stops
// answering. When a catalogue gives several records, the same window
// lists them (title, author, publisher, year, catalogue) to choose one.
class TfrmCerca_Libro : public QDialog {
    Q_OBJECT
public:
    TfrmCerca_Libro(Services& services, QList<LibraryCatalogue> catalogues, LookupQuery query,
                    QWidget* parent = nullptr);
    ~TfrmCerca_Libro() override;

    // Seconds of silence after which a catalogue is given up.
    static int& timeoutMs();

    const LookupResult& result() const { return m_result; }
    // The record chosen (or the only one), once the window has closed.
    std::optional<LookupHit> chosen() const { return m_chosen; }
    bool searching() const { return m_thread != nullptr && !m_done; }

public slots:
    void btnAnnullaClick();
    void btnScegliClick();

signals:
    void searchDone();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void start();
    void finish();

    Services& m_services;
    QList<LibraryCatalogue> m_catalogues;
    LookupQuery m_query;
    LookupResult m_result;
    LookupResult m_found; // written by the search's thread, read once it has finished
    std::optional<LookupHit> m_chosen;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QThread* m_thread = nullptr;
    bool m_done = false;

    QLabel* m_lblStato = nullptr;
    QProgressBar* m_barra = nullptr;
    QListWidget* m_lstSchede = nullptr;
    QPushButton* m_btnScegli = nullptr;
    QPushButton* m_btnAnnulla = nullptr;
};

// Looks the book up with the catalogues of the Program folder, in the
// window above (modal). The hit chosen, or nothing; `result` receives what
// the catalogues said, `listProblems` the lines of Cataloghi.txt left out.
std::optional<LookupHit> LookUpBookWindow(Services& services, QWidget* parent,
                                          const LookupQuery& query, LookupResult& result,
                                          QStringList* listProblems = nullptr);

} // namespace scaffaro
