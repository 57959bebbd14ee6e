/*
 * Shows a page drawing in a framed widget and lets the user copy, save or print it. SetDrawing
 * keeps the drawing and renders it to image_; painting, copying and saving use that image, while
 * tooltips and printing go back to drawing_. The two are replaced together, so that what the
 * pointer finds is what is seen. Saving and printing both check the chosen file against the open
 * layout files before it is used.
 */
#include "review/page_picture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QToolTip>

#include "review/logic/button_name.h"
#include "review/output_dialog.h"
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
}

QColor PagePicture::Background() const { return palette().color(QPalette::Base); }

// An empty drawing is rendered like any other, so image_ becomes a blank picture in the background
// colour rather than a null image.
void PagePicture::Clear() { SetDrawing({}); }

void PagePicture::SetDrawing(const PageDrawing& drawing) {
  drawing_ = drawing;
  // Rendered at the screen's pixel density, so lines stay sharp when Qt
  // scales the window.
  const qreal ratio = devicePixelRatioF();
  // An area squeezed to nothing still gives an image of at least one pixel. At a ratio of 1.5, an
  // area of 206 x 226 gives an image of 309 x 339 pixels.
  const QSize logical = contentsRect().size().expandedTo(QSize(1, 1));
  image_ = RenderPage(drawing_, (QSizeF(logical) * ratio).toSize(), Background());
  // Set after rendering, which works in plain pixels. From here on the image counts as 206 x 226
  // again in the example above, which drawImage and ToolTipAt both rely on.
  image_.setDevicePixelRatio(ratio);
  update();
}

void PagePicture::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  // No drawing has been set yet.
  if (image_.isNull()) {
    painter.fillRect(contentsRect(), Background());
  } else {
    painter.drawImage(contentsRect().topLeft(), image_);
  }
}

QString PagePicture::ToolTipAt(QPoint pos) const {
  const QRectF area(QPointF(contentsRect().topLeft()), image_.deviceIndependentSize());
  if (!area.contains(QPointF(pos))) return {};
  bool invertible = false;
  // Runs the painting transform backwards, from widget to page units. An image one pixel wide or
  // high has a scale of zero, which cannot be inverted, so it has no tooltip.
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
      // An ignored tooltip event can go on to the parent widget, which may have a tip of its own.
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
  // Stays empty as long as nothing has failed, and so also decides the result below.
  QString why;
  if (!file.open(QIODevice::WriteOnly) || !image_.save(&file, "PNG")) {
    why = file.errorString();
  } else {
    why = WhyNotSaveAs(path, OpenLayoutFiles());
    if (why.isEmpty() && !file.commit()) why = file.errorString();
  }
  if (why.isEmpty()) return true;
  // Drops the temporary file; a file already at `path` stays as it was.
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
  // "page" becomes "page.png", while "PAGE.PNG" is kept. SavePicture checks the path again, so the
  // name with its suffix added is covered too.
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
  // The tighter side decides: an image of 206 x 226 on a page of 4000 x 6000 grows about 19.4
  // times, to 4000 x 4388.
  QSizeF size = QSizeF(image_.size()).scaled(page.size(), Qt::KeepAspectRatio);
  const QRectF target(QPointF(0, 0), size);
  // Painted anew from the drawing instead of enlarging image_, so edges are sharp at the printer's
  // resolution.
  PaintPage(painter, drawing_, target);
#endif
}

}  // namespace review
