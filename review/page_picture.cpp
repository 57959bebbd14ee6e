#include "review/page_picture.h"

#include <algorithm>

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QToolTip>

#include "review/logic/button_name.h"
#include "review/announce.h"
#include "review/output_dialog.h"
#include "review/page_accessible.h"
#include "review/page_render.h"
#include "ui/ui_text.h"
#include "review/save_dialog.h"
#ifdef KPX_HAVE_PRINT
#include <QPrintDialog>
#include <QPrinter>

#include "review/printer_check.h"
#endif

namespace review {

PagePicture::PagePicture(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
  setMouseTracking(true);
  // The arrow keys walk the buttons; Tab reaches the drawing after the
  // view's push buttons (frmLayout orders it).
  setFocusPolicy(Qt::StrongFocus);
  static const bool factory = [] {
    QAccessible::installFactory(PagePictureAccessibleFactory);
    return true;
  }();
  (void)factory;
}

QColor PagePicture::Background() const { return palette().color(QPalette::Base); }

void PagePicture::Clear() {
  changes_.clear();
  SetDrawing({});
}

void PagePicture::SetRepairChanges(const std::vector<RepairChange>& changes) {
  changes_ = changes;
}

void PagePicture::SetDrawing(const PageDrawing& drawing) {
  drawing_ = drawing;
  // Rendered at the screen's pixel density, so lines stay sharp when Qt
  // scales the window.
  const qreal ratio = devicePixelRatioF();
  const QSize logical = contentsRect().size().expandedTo(QSize(1, 1));
  image_ = RenderPage(drawing_, (QSizeF(logical) * ratio).toSize(), Background());
  image_.setDevicePixelRatio(ratio);
  reading_ = ReadingOrder(drawing_, changes_);
  if (current_ >= static_cast<int>(reading_.size())) current_ = reading_.empty() ? -1 : 0;
  Announce(this, QAccessible::NameChanged);
  if (hasFocus()) AnnounceCurrent();
  update();
}

void PagePicture::SetCurrentButton(int index) {
  if (index < 0 || index >= static_cast<int>(reading_.size())) return;
  current_ = index;
  AnnounceCurrent();
  update();
}

void PagePicture::AnnounceCurrent() {
  if (current_ < 0) return;
  Announce(this, QAccessible::Focus, current_);
}

void PagePicture::keyPressEvent(QKeyEvent* event) {
  const int last = static_cast<int>(reading_.size()) - 1;
  int to = -2;
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
      to = std::min(current_ + 1, last);
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
      to = std::max(current_ - 1, 0);
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = last;
      break;
    default:
      QFrame::keyPressEvent(event);
      return;
  }
  if (event->modifiers() & ~Qt::KeypadModifier) {
    QFrame::keyPressEvent(event);
    return;
  }
  SetCurrentButton(to);
}

void PagePicture::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  if (current_ < 0 && !reading_.empty()) current_ = 0;
  AnnounceCurrent();
  update();
}

void PagePicture::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  update();
}

void PagePicture::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  if (image_.isNull()) {
    painter.fillRect(contentsRect(), Background());
  } else {
    painter.drawImage(contentsRect().topLeft(), image_);
  }
  // Where the arrow keys are, for those who see the drawing too.
  if (hasFocus() && current_ >= 0 && !image_.isNull()) {
    const ReadButton& b = reading_[static_cast<size_t>(current_)];
    const QRectF area(QPointF(contentsRect().topLeft()), image_.deviceIndependentSize());
    const QRectF r =
        PageTransform(area).mapRect(QRectF(QPointF(b.x1, b.y1), QPointF(b.x2, b.y2)));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(-2, -2, 2, 2));
  }
}

QString PagePicture::ToolTipAt(QPoint pos) const {
  const QRectF area(QPointF(contentsRect().topLeft()), image_.deviceIndependentSize());
  if (!area.contains(QPointF(pos))) return {};
  bool invertible = false;
  const QPointF page = PageTransform(area).inverted(&invertible).map(QPointF(pos));
  if (!invertible) return {};
  const int i = ButtonAt(drawing_, page);
  if (i < 0) return {};
  const DrawButton& b = drawing_.buttons[static_cast<size_t>(i)];
  const QString key = b.key ? QString::number(*b.key) : tr("(none)");
  return tr("%1\nKey: %2").arg(QString::fromStdString(ShownButtonName(b.name)), key);
}

bool PagePicture::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = ToolTipAt(help->pos());
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QFrame::event(event);
}

void PagePicture::contextMenuEvent(QContextMenuEvent* event) { ShowMenu(event->globalPos()); }

void PagePicture::ShowMenu(QPoint global_pos) {
  QMenu menu(this);
  menu.setObjectName("mnuPicture");
  menu.addAction(tr("&Copy Picture"), this, &PagePicture::CopyPicture);
  menu.addAction(tr("&Save Picture As..."), this, &PagePicture::SavePictureAs);
#ifdef KPX_HAVE_PRINT
  menu.addAction(tr("&Print..."), this, &PagePicture::PrintPicture);
#endif
  menu.exec(global_pos);
}

void PagePicture::CopyPicture() const { QGuiApplication::clipboard()->setImage(image_); }

bool PagePicture::SavePicture(const QString& path) {
  // Written beside `path`, put into place whole, and only if `path` is
  // still no layout file or database.
  QSaveFile file(path);
  QString why;
  if (!file.open(QIODevice::WriteOnly) || !image_.save(&file, "PNG")) {
    why = file.errorString();
  } else {
    why = WhyNotSaveAs(path, OpenLayoutFiles());
    if (why.isEmpty() && !file.commit()) why = file.errorString();
  }
  if (why.isEmpty()) return true;
  file.cancelWriting();
  QMessageBox box(QMessageBox::Critical, ui::ProgramTitle(),
                  tr("The picture could not be saved as %1: %2")
                      .arg(QDir::toNativeSeparators(path), why),
                  QMessageBox::Ok, this);
  box.setObjectName("msgPictureNotSaved");
  box.exec();
  return false;
}

void PagePicture::SavePictureAs() {
  QString path = AskSavePath(this, {tr("Save Picture As"), save_path_, tr("PNG images (*.png)"),
                                    "png", "dlgSavePicture", [] { return OpenLayoutFiles(); }});
  if (path.isEmpty()) return;
  if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
  SavePicture(path);
}

void PagePicture::PrintPicture() {
#ifdef KPX_HAVE_PRINT
  if (!PrinterReady(this, tr("use Save Picture As... to keep the picture"))) return;
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (!ChoosePrinter(dialog, printer, OpenLayoutFiles())) return;
  QPainter painter(&printer);
  // Keep the proportions the user saw on screen.
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  QSizeF size = QSizeF(image_.size()).scaled(page.size(), Qt::KeepAspectRatio);
  const QRectF target(QPointF(0, 0), size);
  PaintPage(painter, drawing_, target);
#endif
}

}  // namespace review
