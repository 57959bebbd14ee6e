// The directory list of the file chooser: the folders from the root down to
// the current one, then the current one's subfolders. Double-click or Enter
// on a folder makes it current.
#pragma once

#include <QListWidget>
#include <QString>

class DirectoryList : public QListWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  QString path() const { return path_; }
  // Makes `path` current; emits Change when the path differs. A path that
  // is no folder is ignored.
  void SetPath(const QString& path);

 protected:
  bool event(QEvent* event) override;

 signals:
  void Change();

 private:
  void Fill();

  QString path_;
};
