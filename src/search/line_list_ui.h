#pragma once

#include <QListView>
#include <QStringList>

namespace scaffaro {

class LineListModel;

// The list of lines of the search and Dewey windows: one text a row in
// Courier New 12, so the columns of a line stand under each other. It holds
// the lines itself, so 100,000 of them are put in with one layout pass.
class LineListBox : public QListView {
    Q_OBJECT
public:
    LineListBox(QWidget* parent, const QString& name, const QRect& geometry);

    // Replaces every line at once (the view lays itself out once).
    void setLines(QStringList lines);
    const QStringList& lines() const;
    int count() const { return int(lines().size()); }
    void clear() { setLines({}); }

    // The selected row, -1 for none; setting it selects and shows that row.
    int itemIndex() const;
    void setItemIndex(int index);

    // The width of every row; a row is never narrower than its longest
    // line, so the whole line can be scrolled into view.
    void setItemWidth(int width);
    int itemWidth() const;

signals:
    // A double-click anywhere on the list, on a row or not.
    void listDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    LineListModel* m_model;
};

} // namespace scaffaro
