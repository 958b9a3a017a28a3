#pragma once

#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QWidget;

// Pieces shared by the four placeholder pages: their style texts, the close button, the
// header row, the skeleton shapes and the dragging of the frameless panel by the page.
namespace PlaceholderParts {

QString closeButtonStyle();
// fontSize in pixels, already scaled.
QString labelStyle(double fontSize);
QString refreshButtonStyle();
QString separatorStyle();

// A 16 x 16 design-pixel close button on page; the caller connects its clicked().
QPushButton* createCloseButton(QWidget* page);
// Spacing 0 and a margin of 24 on every side, at any scale factor.
QHBoxLayout* createHeaderLayout();
// The incoming-transfer bubble's header: logo, title, then the close button at the right.
QHBoxLayout* createReceiveMsgHeader(QWidget* page, const QString& title, QPushButton* close);

// Rounded rectangles given in design pixels, scaled for the display.
QPainterPath skeletonShapes(const QVector<QRect>& designRects);

// The page-side state of dragging the panel with the left button.
void beginDrag(const QMouseEvent* event, bool& dragging, QPoint& pressPos);
void endDrag(const QMouseEvent* event, bool& dragging);
void dragPanel(QWidget* page, const QMouseEvent* event, bool dragging, const QPoint& pressPos);

} // namespace PlaceholderParts
