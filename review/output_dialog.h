// Where the desktop program may save an output (a report, a picture, a
// print to file): never over a layout file or another database. A refused
// choice is explained in a message box over the dialog, which stays open.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>

namespace review {

// The layout files the program has open: the inspection's open file and
// those `extra` names (a report's files).
QStringList OpenLayoutFiles(const QStringList& extra = {});

// Empty when `path` may be written as an output while `open_files` are
// open; otherwise why not, as a sentence for the user.
QString WhyNotSaveAs(const QString& path, const QStringList& open_files);

// Shows the refusal of `path` over `parent`.
void ShowOutputRefused(QWidget* parent, const QString& path, const QString& why);

// A save dialog whose Save refuses a path that may not be written (it
// says why and stays open). `open_files` is asked at each choice.
class OutputFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  OutputFileDialog(QWidget* parent, const QString& caption, const QString& start,
                   const QString& filter, std::function<QStringList()> open_files);

  // Runs the dialog until a path that may be written is chosen; empty when
  // it is cancelled. A native dialog, which closes before its choice is
  // seen, is shown again after a refusal.
  QString Choose();

  void accept() override;

 private:
  std::function<QStringList()> open_files_;
};

}  // namespace review
