// Where a text's characters stand once Qt lays it out as a right-to-left paragraph, the way
// the views of a right-to-left window lay out what they draw.
#pragma once

#include <QString>
#include <QTextLayout>

namespace testsupport {

// An empty text when the characters of Run, found in Text, stand each left of the one
// after it (the run reads in its own order); otherwise what stands where.
inline QString RunOutOfOrder(const QString& Text, const QString& Run) {
    const int from = int(Text.indexOf(Run));
    if (from < 0) return QStringLiteral("\"%1\" is not in \"%2\"").arg(Run, Text);
    QTextLayout layout(Text);
    QTextOption o;
    o.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(o);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return QStringLiteral("no line laid out");
    for (int i = from; i + 1 < from + Run.size(); ++i)
        if (!(line.cursorToX(i) < line.cursorToX(i + 1)))
            return QStringLiteral("in \"%1\": '%2' at %3, '%4' at %5")
                .arg(Text, Text.at(i)).arg(line.cursorToX(i)).arg(Text.at(i + 1)).arg(line.cursorToX(i + 1));
    return {};
}

}  // namespace testsupport
