#pragma once

#include <QString>
#include <QStringList>

namespace scaffaro {

// The lines a list shows, made when they are asked for: the list control
// asks for the rows it paints, so a list of 100,000 lines builds a few
// dozen texts, not 100,000.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual int count() const = 0;
    virtual QString line(int row) const = 0;
    // The length in characters of the longest line.
    virtual int longestLine() const = 0;
    // Whether the lines leave every accent out, so that a find ignores the
    // key's accents too.
    virtual bool accentsDropped() const { return false; }
    // Every line, in order.
    QStringList allLines() const
    {
        QStringList lines;
        lines.reserve(count());
        for (int row = 0; row < count(); ++row)
            lines << line(row);
        return lines;
    }
};

// Lines already made.
class StringListSource : public LineSource {
public:
    explicit StringListSource(QStringList lines, bool accentsDropped = false)
        : m_lines(std::move(lines)), m_accentsDropped(accentsDropped)
    {
        for (const QString& line : m_lines)
            m_longest = std::max(m_longest, int(line.size()));
    }
    int count() const override { return int(m_lines.size()); }
    QString line(int row) const override { return m_lines[row]; }
    int longestLine() const override { return m_longest; }
    bool accentsDropped() const override { return m_accentsDropped; }
    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
    bool m_accentsDropped = false;
    int m_longest = 0;
};

} // namespace scaffaro
