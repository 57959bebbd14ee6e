#include "review/page_render.h"

#include <algorithm>

#include "layoutfile/queries/schema.h"

namespace review {

QColor FillColour(ButtonFill fill) {
  switch (fill) {
    case ButtonFill::kDuplicate:
      return QColor(255, 255, 0);
    case ButtonFill::kInvalid:
      return QColor(128, 0, 0);
    case ButtonFill::kValid:
      break;
  }
  return QColor(255, 255, 255);
}

QTransform PageTransform(const QRectF& target) {
  // A pixel-sized target still needs the last unit at its last pixel, so
  // the far edge is one pixel in from the right and bottom borders.
  const double w = std::max(0.0, target.width() - 1);
  const double h = std::max(0.0, target.height() - 1);
  QTransform t;
  t.translate(target.left(), target.top());
  t.scale(w / layoutfile::schema::kMaxX, h / layoutfile::schema::kMaxY);
  return t;
}

void PaintPage(QPainter& painter, const PageDrawing& drawing, const QRectF& target,
               qreal line_width) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setClipRect(target, Qt::IntersectClip);
  const QTransform t = PageTransform(target);

  // Map points ourselves and draw in device units so the outline stays one
  // pixel wide however the page is scaled.
  QPen pen(LineColour());
  pen.setWidthF(line_width);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const DrawLine& line : drawing.lines) {
    painter.drawLine(t.map(QPointF(line.x1, line.y1)), t.map(QPointF(line.x2, line.y1)));
  }
  for (const DrawButton& button : drawing.buttons) {
    const QRectF rect =
        QRectF(t.map(QPointF(button.x1, button.y1)), t.map(QPointF(button.x2, button.y2)))
            .normalized();
    painter.setBrush(FillColour(button.fill));
    painter.drawRect(rect);
  }
  painter.restore();
}

QImage RenderPage(const PageDrawing& drawing, QSize size, QColor background) {
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  PaintPage(painter, drawing, QRectF(QPointF(0, 0), QSizeF(image.size())));
  return image;
}

int ButtonAt(const PageDrawing& drawing, QPointF page_point) {
  for (int i = static_cast<int>(drawing.buttons.size()) - 1; i >= 0; --i) {
    const DrawButton& b = drawing.buttons[static_cast<size_t>(i)];
    const QRectF rect = QRectF(QPointF(b.x1, b.y1), QPointF(b.x2, b.y2)).normalized();
    // Inclusive edges: a button one unit wide must still be found.
    if (page_point.x() >= rect.left() && page_point.x() <= rect.right() &&
        page_point.y() >= rect.top() && page_point.y() <= rect.bottom()) {
      return i;
    }
  }
  return -1;
}

}  // namespace review
