/*
 * Cuts account names down to a first word or a first letter, by Unicode rules and not by single
 * code units.
 */
#include "app/interface/signin/AccountNames.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace tovrin::interface {

QString firstName(const QString& name)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const auto pieces = name.split(whitespace, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.front();
}

QString accountInitial(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // An "e" followed by a combining accent counts as one character, so the accent is not cut off.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const auto end = graphemes.toNextBoundary();
    return trimmed.left(end < 0 ? trimmed.size() : end).toUpper();
}

}
