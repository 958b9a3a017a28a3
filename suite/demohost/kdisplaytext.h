#pragma once

#include <QString>

// Text from the cloud or another computer made fit to show: it never renders as markup and never
// reorders the text around it, whatever characters it holds.
class KDisplayText
{
public:
    // Without the explicit bidi embeddings, overrides and isolates (U+202A..U+202E,
    // U+2066..U+2069): a name shows its own characters in their natural direction.
    static QString name(const QString& text);
    // name() inside FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, for a name put next to
    // other text.
    static QString isolated(const QString& text);
    // A tooltip that shows name() as plain text, spaces kept (a bare tooltip renders as rich
    // text when it looks like markup).
    static QString toolTip(const QString& text);
    // One line for stdout: control, format (bidi controls among them) and line or paragraph
    // separator characters become "?".
    static QString oneLine(const QString& text);
};
