#pragma once

#include "common/line_source.h"

#include <QListView>
#include <QStringList>

#include <memory>

namespace scaffaro {

class LineListModel;

// The list of lines of the search and Dewey windows: one text a row in
// Courier New 12, so the columns of a line stand under each other. Every row
// has the same height and width, so 100,000 lines are put in with one layout
// pass, and a line is asked of its source only when its row is painted.
class LineListBox : public QListView {
    Q_OBJECT
public:
    LineListBox(QWidget* parent, const QString& name, const QRect& geometry);

    // Replaces every line at once (the view lays itself out once).
    void setLines(QStringList lines);
    void setSource(std::shared_ptr<const LineSource> source);
    const LineSource& source() const;
    int count() const { return source().count(); }
    QString line(int row) const { return source().line(row); }
    // Every line, in order (made now when the source makes them on demand).
    QStringList lines() const;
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
