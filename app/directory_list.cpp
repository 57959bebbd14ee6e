/*
 * Lists a folder's ancestors from the root down, then its subfolders, and moves to whichever entry
 * is activated. Both the constructor and the activation handler go through SetPath, which refills
 * the list with Fill and then emits Change. Fill stores a path and a depth with each entry; the
 * handler reads the path and IndentDelegate the depth.
 */
#include "app/directory_list.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include "app/focus_frame.h"

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 2;  // in blanks

// Indents each entry by its depth as it is drawn. The names stay as they
// are, so typing a folder's first letters finds it.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + Indent(option, index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Must match the shift in paint, or deep entries would be measured too narrow for their names.
    size.rwidth() += Indent(option, index);
    return size;
  }

 private:
  static int Indent(const QStyleOptionViewItem& option, const QModelIndex& index) {
    // With blanks 4 pixels wide, an entry at depth 3 moves 3 * 2 * 4 = 24 pixels.
    return index.data(kDepthRole).toInt() * kIndentPerLevel *
           option.fontMetrics.horizontalAdvance(QLatin1Char(' '));
  }
};

}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new IndentDelegate(this));
  // toString gives a string of its own, so the path outlives the item, which Fill deletes during
  // this call.
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetPath(item->data(kPathRole).toString()); });
  // No owner can have connected to Change yet, so the starting folder is not announced to it.
  SetPath(QDir::currentPath());
}

void DirectoryList::SetPath(const QString& path) {
  const QFileInfo info(path);
  if (!info.isDir()) return;
  const QString clean = QDir::cleanPath(info.absoluteFilePath());
  // Compared after cleaning, so "/usr/lib/../lib" counts as "/usr/lib" and causes neither a refill
  // nor a Change.
  if (clean == path_) return;
  path_ = clean;
  Fill();
  emit Change();
}

bool DirectoryList::event(QEvent* event) {
  const bool handled = QListWidget::event(event);
  // Comes after the base class has handled the event, so that its painting does not cover the
  // frame.
  if (event->type() == QEvent::Paint) PaintFocusFrame(this);
  return handled;
}

void DirectoryList::Fill() {
  clear();
  // Ancestors from the root down, each one level deeper.
  QStringList chain;
  // For "/usr/lib" the chain becomes "/", "/usr", "/usr/lib", at depths 0, 1 and 2; the subfolders
  // then all get depth 3.
  for (QDir dir(path_);;) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  int depth = 0;
  for (const QString& folder : chain) {
    // A root has an empty fileName, so its whole path serves as the name.
    const QString name =
        QDir(folder).isRoot() ? QDir::toNativeSeparators(folder) : QFileInfo(folder).fileName();
    auto* item = new QListWidgetItem(open_icon, name, this);
    item->setData(kPathRole, folder);
    item->setData(kDepthRole, depth);
    ++depth;
  }
  // Has to come before the subfolders are added, while the open folder is still the last row.
  setCurrentRow(count() - 1);
  const QStringList subfolders = QDir(path_).entryList(
      QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
  for (const QString& sub : subfolders) {
    auto* item = new QListWidgetItem(closed_icon, sub, this);
    item->setData(kPathRole, QDir(path_).absoluteFilePath(sub));
    item->setData(kDepthRole, depth);
  }
}
