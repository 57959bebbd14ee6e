// The file list of the file chooser: the files of one folder whose names
// match a pattern, letter case ignored. Hidden and system files are left
// out.
#pragma once

#include <QListWidget>
#include <QString>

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

  // The selected file's name, or empty.
  QString fileName() const;
  // Selects the listed file called `name`, the one spelt exactly so if
  // there is one, else one that differs only in letter case; with none,
  // nothing is selected. Emits no Click.
  void SelectName(const QString& name);

 signals:
  // A file was selected by mouse or keyboard.
  void Click();
  void PathChange();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString path_;
  QString pattern_ = "*.*";
};
