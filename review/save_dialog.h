// The Save dialogs of the layout view (Save Report, Save Picture As). Qt's
// file dialog writes what it last showed to the user's settings ("QtProject",
// group FileDialog: the registry under Windows, QtProject.conf elsewhere) as
// it closes; this program keeps no state between runs, so those settings are
// put back as they were before the dialog. The dialog refuses a path that
// may not be written (a layout file or another database: output_dialog.h).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace review {

struct SaveQuestion {
  QString title;
  QString start_path;  // the folder and name proposed
  QString filter;      // e.g. "PDF documents (*.pdf)"
  QString suffix;      // added to a name typed without it
  QString object_name;
  // The layout files open now, asked at each choice; none when empty.
  std::function<QStringList()> open_files;
};

// The path chosen, or empty when the dialog was cancelled.
QString AskSavePath(QWidget* parent, const SaveQuestion& question);

}  // namespace review
