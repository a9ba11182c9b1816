#pragma once

#include "common/services.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace scaffaro {

class LineListBox;

// The find row and the list of lines of the search and Dewey windows, with
// what both do with them: "Trova" finds the next line holding the typed key,
// Enter in the key moves the focus to "Trova", an empty list is told with a
// message, the list prints (through the window's `printer`) with its failure
// told, and a double-click on the list or Enter on a selected line chooses a
// line. It also holds the hidden opener label "lblMemory", whose key says
// which window opened the list's window.
//
// Laid on `parent` from `top` down to the line of hints (y 481): the
// magnifier, the key "txtTrova" and "btnTrova" on a framed strip, then the
// framed list "lstRecords". The find list itself is a transparent frame
// round them.
class FindList : public QWidget {
    Q_OBJECT
public:
    // Prints `lines` under `title`; shows no message of its own.
    using Printer = std::function<PrintOutcome(const QString& title, const QStringList& lines)>;

    FindList(Services& services, QWidget* parent, int top, Printer printer);

    QLineEdit* keyEdit() const { return m_txtTrova; }
    QPushButton* findButton() const { return m_btnTrova; }
    LineListBox* list() const { return m_lstRecords; }

    // "Trova": selects the next line holding the typed key, starting afresh
    // when the key differs from `rememberedKey`, which it then becomes.
    void findNext(QString& rememberedKey);
    // "Stampa": prints every line under `title`. `waitLabel`, when given, is
    // hidden once printing has ended, before a failure is told.
    void print(const QString& title, QWidget* waitLabel = nullptr);

    void setOpenerKey(const QString& key);
    QString openerKey() const;

public slots:
    // A key pressed in "txtTrova": Enter moves the focus to "Trova" without pressing it.
    void txtTrovaKeyDown(int key);

signals:
    // A double-click on the list (on a row or not), or Enter on a selected line.
    void lineChosen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Services& m_services;
    Printer m_printer;
    QLineEdit* m_txtTrova = nullptr;
    QPushButton* m_btnTrova = nullptr;
    LineListBox* m_lstRecords = nullptr;
    QLabel* m_lblMemory = nullptr;
};

} // namespace scaffaro
