// Paints a page drawing. Shared by the layout view and the command-line
// renderer, so it uses Qt Gui only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include "review/logic/page_drawing.h"

namespace review {

// Palette colours of the drawing: 0 black, 4 red, 14 yellow, 15 white.
QColor FillColour(ButtonFill fill);
inline QColor LineColour() { return QColor(0, 0, 0); }

// Maps page units onto `target`: (0, 0) at its top-left corner and the
// page's last unit at its bottom-right corner, each axis on its own scale.
QTransform PageTransform(const QRectF& target);

// Draws lines, then buttons in the drawing's order, over `target`. Does not
// clear the background. `line_width` is in device units; 0 is one pixel
// (the screen), paper needs a width it can print.
void PaintPage(QPainter& painter, const PageDrawing& drawing, const QRectF& target,
               qreal line_width = 0);

// The page on a `size` image filled with `background` first.
QImage RenderPage(const PageDrawing& drawing, QSize size, QColor background = Qt::white);

// Index of the topmost button under `page_point` (page units), or -1.
int ButtonAt(const PageDrawing& drawing, QPointF page_point);

}  // namespace review
