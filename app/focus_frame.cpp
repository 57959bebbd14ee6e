/*
 * Outlines a focused widget in its palette's highlight colour.
 */
#include "app/focus_frame.h"

#include <QPainter>
#include <QWidget>

void PaintFocusFrame(QWidget* widget) {
  if (!widget->hasFocus()) return;
  QPainter painter(widget);
  QPen pen(widget->palette().color(QPalette::Highlight));
  pen.setWidth(2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The 2-pixel pen straddles its path; insetting by 1 keeps both halves inside.
  painter.drawRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1));
}
