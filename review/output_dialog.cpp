/*
 * Keeps a save dialog from returning a path that layoutfile::WhyNotOutput refuses. WhyNotSaveAs
 * passes it the path and the open files, and an empty answer means the path may be used. The
 * dialog asks twice: in accept(), while it is still on screen, and in Choose(), after exec() has
 * returned.
 */
#include "review/output_dialog.h"

#include <QDir>
#include <QMessageBox>

#include "inspection/global.h"
#include "layoutfile/pager/output_guard.h"
#include "ui/ui_text.h"

namespace review {

QStringList OpenLayoutFiles(const QStringList& extra) {
  QStringList files = extra;
  const inspection::LayoutFile& open = inspection::Global.LayoutDatabase;
  if (open.IsOpen()) files << QString::fromStdString(open.path);
  return files;
}

QString WhyNotSaveAs(const QString& path, const QStringList& open_files) {
  std::vector<std::string> open;
  for (const QString& f : open_files) open.push_back(f.toStdString());
  return QString::fromStdString(layoutfile::WhyNotOutput(path.toStdString(), open));
}

void ShowOutputRefused(QWidget* parent, const QString& path, const QString& why) {
  QMessageBox box(QMessageBox::Warning, ui::ProgramTitle(),
                  QObject::tr("%1 cannot be written: %2. Choose another name.")
                      .arg(QDir::toNativeSeparators(path), why),
                  QMessageBox::Ok, parent);
  box.setObjectName("msgOutputRefused");
  box.exec();
}

OutputFileDialog::OutputFileDialog(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter, std::function<QStringList()> open_files)
    : QFileDialog(parent, caption, start, filter), open_files_(std::move(open_files)) {
  setAcceptMode(QFileDialog::AcceptSave);
}

void OutputFileDialog::accept() {
  const QStringList chosen = selectedFiles();
  if (!chosen.isEmpty()) {
    // The callback is called without a test, so the constructor must be given a callable one; an
    // empty std::function would throw here.
    const QString why = WhyNotSaveAs(chosen.front(), open_files_());
    if (!why.isEmpty()) {
      ShowOutputRefused(this, chosen.front(), why);
      // Returning without calling the base accept() is what keeps the dialog open for another
      // choice.
      return;
    }
  }
  QFileDialog::accept();
}

QString OutputFileDialog::Choose() {
  for (;;) {
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return {};
    const QString path = selectedFiles().front();
    const QString why = WhyNotSaveAs(path, open_files_());
    if (why.isEmpty()) return path;
    // The dialog has closed by now, so the message goes over its parent; the loop then runs the
    // dialog again.
    ShowOutputRefused(parentWidget(), path, why);
  }
}

}  // namespace review
