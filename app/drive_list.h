// The drive list of the file chooser. On Windows the drives; elsewhere the
// mounted volumes that hold user files (no /proc, /sys, tmpfs and the like).
#pragma once

#include <QComboBox>
#include <QString>

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveList(QWidget* parent = nullptr);

  // Root folder of the chosen drive, with a final separator.
  QString drive() const;
  // Chooses the drive that holds `path`, adding it if it is not listed.
  void SetDriveOf(const QString& path);

 signals:
  void Change();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddDrive(const QString& root, const QString& label);
};
