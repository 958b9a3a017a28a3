#pragma once

#include "zavlite/ui/zavliteui_export.h"

#include <QLabel>

// A label in the host's look: plain text (a translation can never turn into markup) in the
// host's text colour, set through the palette so that a style sheet may still choose another,
// on a transparent background.
//
// setPicture shows a picture at its own design size: the display's scale factor enlarges it,
// the label's size never stretches it, and SVGs are drawn for the screen's pixel ratio so they
// stay sharp at any factor.
class ZAVLITE_UI_EXPORT KLiteLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(KLiteLabel)
public:
    explicit KLiteLabel(QWidget* parent = nullptr);
    explicit KLiteLabel(const QString& text, QWidget* parent = nullptr);
    ~KLiteLabel() override;

    // False, and an empty label, when the picture cannot be read.
    bool setPicture(const QString& path);
    QString picturePath() const { return m_picturePath; }

protected:
    bool event(QEvent* event) override;

private:
    void applyTheme();
    void renderPicture();

    QString m_picturePath;
};
