#include "app/file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemClicked, this, &FileList::Click);
}

void FileList::SetPath(const QString& path) {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (clean == path_) return;
  path_ = clean;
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

QString FileList::fileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

void FileList::keyPressEvent(QKeyEvent* event) {
  const QString before = fileName();
  QListWidget::keyPressEvent(event);
  if (fileName() != before && !fileName().isEmpty()) emit Click();
}
