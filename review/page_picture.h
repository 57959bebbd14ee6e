// The layout view's drawing area. It renders the page once into a retained
// image and repaints from that image, so repaints never touch the file.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>

#include "review/logic/page_drawing.h"

namespace review {

class PagePicture : public QFrame {
  Q_OBJECT

 public:
  explicit PagePicture(QWidget* parent = nullptr);

  // Clears the area to its background and draws `drawing` on it.
  void SetDrawing(const PageDrawing& drawing);
  void Clear();

  const QImage& image() const { return image_; }
  const PageDrawing& drawing() const { return drawing_; }

  // Tooltip for a point in widget coordinates: the name and key of the
  // topmost button there, or empty.
  QString ToolTipAt(QPoint pos) const;

  // The menu of the drawing (copy, save, print), at `global_pos`; the mouse
  // and the keyboard (Shift+F10, the Menu key) open it alike.
  void ShowMenu(QPoint global_pos);

  // Writes the picture as a PNG; says why in a message box and returns
  // false when it cannot.
  bool SavePicture(const QString& path);
  void CopyPicture() const;

  // The context menu's Save Picture As... and Print...; the dialog of the
  // first starts at `save_path` (a folder and a proposed name).
  void SetSavePath(const QString& save_path) { save_path_ = save_path; }
  const QString& save_path() const { return save_path_; }
  void SavePictureAs();
  void PrintPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QColor Background() const;

  PageDrawing drawing_;
  QImage image_;
  QString save_path_;
};

}  // namespace review
