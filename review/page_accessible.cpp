/*
 * Presents the page drawing to Qt's accessibility layer as a list whose items have no widget of
 * their own. The factory wraps a PagePicture in the list interface, which makes an item interface
 * when an index is first asked for, registers it with Qt and keeps its id in children_. An item
 * holds only the picture and an index and looks its button up in reading() at each call, so after
 * a new drawing the same interface speaks for the button now at that index.
 */
#include "review/page_accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>
#include <map>

#include "review/page_picture.h"
#include "review/page_render.h"

namespace review {

namespace {

class PageButtonAccessible : public QAccessibleInterface {
 public:
  PageButtonAccessible(PagePicture* picture, int index) : picture_(picture), index_(index) {}

  bool isValid() const override {
    // An item can outlast its button: when a new drawing has fewer buttons, the index runs past
    // reading(), and text() and rect() then return empty values. The QPointer turns null once the
    // widget is destroyed.
    return picture_ && index_ < static_cast<int>(picture_->reading().size());
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return picture_ ? picture_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(picture_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    const ReadButton& b = picture_->reading()[static_cast<size_t>(index_)];
    switch (t) {
      case QAccessible::Name:
        return QString::fromStdString(ButtonReading(b));
      case QAccessible::Description:
        return QString::fromStdString(ButtonStates(b));
      case QAccessible::Value:
        return b.key ? QString::number(*b.key) : QString();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const ReadButton& b = picture_->reading()[static_cast<size_t>(index_)];
    // The area the image is painted in, inside the frame, so PageTransform puts the rectangle
    // where the button is seen.
    const QRectF area(QPointF(picture_->contentsRect().topLeft()),
                      picture_->image().deviceIndependentSize());
    const QRect local =
        PageTransform(area).mapRect(QRectF(QPointF(b.x1, b.y1), QPointF(b.x2, b.y2))).toRect();
    return QRect(picture_->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    s.focusable = true;
    s.selectable = true;
    s.readOnly = true;
    if (picture_ && picture_->current_button() == index_) {
      s.selected = true;
      s.focused = picture_->hasFocus();
    }
    if (!picture_ || !picture_->isVisible()) s.invisible = true;
    return s;
  }

 private:
  QPointer<PagePicture> picture_;
  int index_;
};

class PagePictureAccessible : public QAccessibleWidget {
 public:
  explicit PagePictureAccessible(PagePicture* picture)
      : QAccessibleWidget(picture, QAccessible::List) {}

  ~PagePictureAccessible() override {
    // Registering handed the items to Qt, which deletes them by id; without this they would stay
    // registered after the list is gone.
    for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
  }

  PagePicture* picture() const { return static_cast<PagePicture*>(widget()); }

  int childCount() const override { return static_cast<int>(picture()->reading().size()); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // One interface per index is kept and reused, so indexOfChild can later find it by comparing
    // pointers.
    auto it = children_.find(index);
    if (it == children_.end()) {
      auto* made = new PageButtonAccessible(picture(), index);
      it = children_.emplace(index, QAccessible::registerAccessibleInterface(made)).first;
    }
    return QAccessible::accessibleInterface(it->second);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [index, id] : children_) {
      // An item left over from a larger drawing is still in the map but is no longer a child.
      if (QAccessible::accessibleInterface(id) == child) return index < childCount() ? index : -1;
    }
    return -1;
  }

  QAccessibleInterface* focusChild() const override {
    const int current = picture()->current_button();
    return picture()->hasFocus() && current >= 0 ? child(current) : nullptr;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    // Goes from the last item to the first, so where rectangles overlap the later one in reading
    // order is returned.
    for (int i = childCount() - 1; i >= 0; --i) {
      QAccessibleInterface* c = child(i);
      if (c && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    QString text = QAccessibleWidget::text(t);
    // Text the base class finds, such as an accessible name set on the widget, wins over the
    // defaults below.
    if (!text.isEmpty()) return text;
    if (t == QAccessible::Name) return QCoreApplication::translate("review::PagePicture", "Page drawing");
    if (t == QAccessible::Description) {
      return QCoreApplication::translate(
          "review::PagePicture",
          "The page's buttons to scale; the arrow keys move from button to button.");
    }
    return text;
  }

 private:
  mutable std::map<int, QAccessible::Id> children_;
};

}  // namespace

// Decides by the object's type and ignores the class name, so a subclass of PagePicture is served
// too. Qt owns the interface returned.
QAccessibleInterface* PagePictureAccessibleFactory(const QString&, QObject* object) {
  if (auto* picture = qobject_cast<PagePicture*>(object)) return new PagePictureAccessible(picture);
  return nullptr;
}

}  // namespace review
