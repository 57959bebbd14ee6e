// The About window: title, version, credits and the System Information
// button.
#pragma once

#include <QDialog>

#include "about/sys_info.h"

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // Fills every text at once, so each new window shows the current ones.
  explicit frmAbout(about::SysInfoServices services, QWidget* parent = nullptr);

 private:
  void Form_Load();
  void cmdSysInfo_Click();
  // Sizes the labels to their texts and moves what is below them.
  void FitToText();

  about::SysInfoServices services_;
  QLabel* lblTitle_;
  QLabel* lblVersion_;
  QLabel* lblDescription_;
  QPushButton* cmdOK_;
  QPushButton* cmdSysInfo_;
};
