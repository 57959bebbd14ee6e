// The file list of the file chooser: the files of one folder whose names
// match a pattern, letter case ignored. Hidden and system files are left
// out. The folder is watched, so that its owner can follow a file made or
// removed after the list was filled.
#pragma once

#include <QFileSystemWatcher>
#include <QListWidget>
#include <QString>
#include <QTimer>

class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  QString path() const { return path_; }
  // Shows the files of `path`; emits PathChange when the path differs.
  void SetPath(const QString& path);
  void SetPattern(const QString& pattern);
  // Re-reads the folder; the selection is lost.
  void Refresh();

  // Whether `name` matches the list's pattern, letter case ignored.
  bool Matches(const QString& name) const;

  // The selected file's name, or empty.
  QString fileName() const;
  // Selects the listed file called `name`, the one spelt exactly so if
  // there is one, else one that differs only in letter case; with none,
  // nothing is selected. Emits no Click.
  void SelectName(const QString& name);

 signals:
  // A file was selected by mouse or keyboard.
  void Click();
  // Double-click or Enter on a file: it is chosen (with a Click) first.
  void Activate();
  void PathChange();
  // The folder on show changed (a file made, removed or renamed there);
  // once for a burst of changes. The list itself is left as it was.
  void FolderChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString path_;
  QString pattern_ = "*.*";
  QFileSystemWatcher watcher_;
  QTimer settle_;
};
