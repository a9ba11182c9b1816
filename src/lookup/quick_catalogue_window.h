#pragma once

#include "common/services.h"
#include "lookup/quick_catalogue.h"

#include <QDialog>
#include <QObject>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QThread;

namespace scaffaro {

// Looks ISBNs up one after another on its own thread, with one set of
// connections for the whole session.
class QuickLookupWorker : public QObject {
    Q_OBJECT
public:
    QuickLookupWorker(QList<LibraryCatalogue> catalogues, int timeoutMs,
                      std::shared_ptr<std::atomic<bool>> stop);
    ~QuickLookupWorker() override;

public slots:
    void lookUp(int entry, const QString& isbn);

signals:
    void lookedUp(int entry, const scaffaro::LookupResult& result);

private:
    QList<LibraryCatalogue> m_catalogues;
    int m_timeoutMs;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<CatalogueSearch> m_search;
};

// Quick cataloguing: ISBNs read with a barcode reader (digits and Enter) or
// typed become lines (ISBN, title found, catalogue, state), each looked up
// while the next is read; "Inserisci in archivio" appends the cards found,
// all together or none.
class TfrmCatalogazione_Rapida : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCatalogazione_Rapida(Services& services, QWidget* parent = nullptr);
    ~TfrmCatalogazione_Rapida() override;

    const QList<QuickEntry>& entries() const { return m_entries; }
    // Lines still being looked up.
    int pending() const;

public slots:
    void txtIsbnReturnPressed();
    void btnInserisciClick();
    void btnChiudiClick();

signals:
    void entryChanged(int entry);

private:
    void startWorker();
    void showEntry(int entry);
    void lookedUp(int entry, const LookupResult& result);
    void updateSummary();

    Services& m_services;
    QList<QuickEntry> m_entries;
    ArchiveIsbns m_archive;
    QStringList m_listProblems;
    std::shared_ptr<std::atomic<bool>> m_stop;
    QThread* m_thread = nullptr;
    QuickLookupWorker* m_worker = nullptr;

    QLineEdit* m_txtIsbn = nullptr;
    QTableWidget* m_lstIsbn = nullptr;
    QLabel* m_lblMessaggio = nullptr;
    QLabel* m_lblRiepilogo = nullptr;
    QCheckBox* m_chkSoloIsbn = nullptr;
};

void OpenQuickCatalogueWindow(Services& services, QWidget* parent);

} // namespace scaffaro
