#include "app/file_list.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>

#include "app/focus_frame.h"

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A repair makes and removes side files beside the layout file: one
  // refresh for the lot.
  settle_.setSingleShot(true);
  settle_.setInterval(150);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
  connect(&settle_, &QTimer::timeout, this, &FileList::FolderChanged);
  connect(this, &QListWidget::itemClicked, this, &FileList::Click);
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // Enter may come on a file that is current but not selected; either
    // way the file is chosen as a click chooses it.
    setCurrentItem(item);
    item->setSelected(true);
    emit Click();
    emit Activate();
  });
}

void FileList::SetPath(const QString& path) {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (clean == path_) return;
  path_ = clean;
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  settle_.stop();
  watcher_.addPath(path_);
  Refresh();
  emit PathChange();
}

void FileList::SetPattern(const QString& pattern) {
  pattern_ = pattern;
  Refresh();
}

void FileList::Refresh() {
  clear();
  if (path_.isEmpty()) return;
  // Name filters of QDir ignore letter case unless told otherwise.
  const QStringList files = QDir(path_).entryList(
      {pattern_}, QDir::Files, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
  addItems(files);
  setCurrentRow(-1);
}

bool FileList::Matches(const QString& name) const { return QDir::match(pattern_, name); }

QString FileList::fileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

void FileList::SelectName(const QString& name) {
  QListWidgetItem* match = nullptr;
  if (!name.isEmpty()) {
    for (int i = 0; i < count(); ++i) {
      QListWidgetItem* candidate = item(i);
      if (candidate->text() == name) {
        match = candidate;
        break;
      }
      if (match == nullptr && candidate->text().compare(name, Qt::CaseInsensitive) == 0) {
        match = candidate;
      }
    }
  }
  if (match == nullptr) {
    clearSelection();
    return;
  }
  setCurrentItem(match);
  match->setSelected(true);
  scrollToItem(match);
}

bool FileList::event(QEvent* event) {
  const bool handled = QListWidget::event(event);
  if (event->type() == QEvent::Paint) PaintFocusFrame(this);
  return handled;
}

void FileList::keyPressEvent(QKeyEvent* event) {
  const QString before = fileName();
  QListWidget::keyPressEvent(event);
  // A move that lands where the list already stands chooses that file too:
  // tabbing into the list may make the first file current, or select it,
  // before any key is pressed.
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (fileName().isEmpty() && currentItem() != nullptr) currentItem()->setSelected(true);
      if (!fileName().isEmpty()) emit Click();
      return;
    default:
      if (fileName() != before && !fileName().isEmpty()) emit Click();
  }
}
