// The main window: a file chooser for one layout file, Inspect and Exit,
// and the Help menu.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "about/program_starter.h"
#include "about/sys_info.h"

class DirectoryList;
class DriveList;
class FileList;
class QLabel;
class QLineEdit;
class QPushButton;

// Runs the inspection of the layout file at `path`.
using InspectFn = std::function<void(const QString& path)>;

class frmDialog : public QWidget {
  Q_OBJECT

 public:
  frmDialog(InspectFn inspect, about::ProgramStarter* starter, about::SysInfoServices sys_info,
            QWidget* parent = nullptr);

  // Where Program Info looks for the read-me: beside the program, or in the
  // installed documentation folder. The first that exists, else the first.
  static QString ReadmePath();

  // Shows `path` in the lists: a folder is opened, a file's folder opened
  // with the file chosen as a click would choose it. False, and nothing
  // changed, when the path names neither.
  bool OpenPath(const QString& path);

 private:
  void drvDialog_Change();
  void DirDialog_Change();
  void filDialog_PathChange();
  void filDialog_Click();
  // Double-click or Enter on a file starts Inspect, as the button does.
  void filDialog_Activate();
  void cmdOK_Click();
  void cmdCancel_Click();
  void info_Click();
  void About_Click();
  // Why Program Info shows nothing; `message` is the viewer's own, if any.
  void ShowProgramInfoFailure(const QString& program, const QString& readme,
                              const QString& message);
  // Typing in the name box chooses the file it names, so that the box and
  // the list's selection, which Inspect opens, never disagree.
  void txtFilename_Edited(const QString& text);
  void Refresh();

  QString ChosenPath() const;
  // Moves the drive, folder and file lists to `folder`.
  void ShowFolder(const QString& folder);
  // Selects the file the name box names, or nothing, and sets Inspect.
  void SelectFromNameBox();
  // Inspect is enabled when the box names the selected file and that file
  // exists under exactly the listed name.
  void UpdateInspect();
  // Disabling says why under the lists; enabling clears it.
  void SetInspectEnabled(bool enabled);
  void ShowWhyInspectIsOff(const QString& why);

  InspectFn inspect_;
  about::ProgramStarter* starter_;
  about::SysInfoServices sys_info_;

  DriveList* drvDialog_;
  DirectoryList* dirDialog_;
  FileList* filDialog_;
  QLineEdit* txtFilename_;
  QLabel* lblStatus_;
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
};
