/*
 * Fills a combo box with volume roots, each item carrying its '/'-terminated root as data beside
 * the text shown. Lookups compare that data, so a root passes through WithSeparator before it is
 * stored or sought. The constructor fills the list and picks the working directory's drive before
 * it connects Change, so start-up emits nothing.
 */
#include "app/drive_list.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>

#include "app/focus_frame.h"

namespace {

QString WithSeparator(QString path) {
  if (!path.endsWith('/')) path += '/';
  return path;
}

#ifndef _WIN32
bool IsUserVolume(const QStorageInfo& volume) {
  static const QSet<QByteArray> kPseudo = {
      "autofs",   "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
      "debugfs",  "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
      "mqueue",   "nsfs",        "proc",     "pstore",   "ramfs",   "securityfs",
      "squashfs", "sysfs",       "tmpfs",    "tracefs"};
  if (!volume.isValid() || !volume.isReady()) return false;
  // Tested before the type, so a root mounted from squashfs or tmpfs stays listed.
  if (volume.isRoot()) return true;
  if (kPseudo.contains(volume.fileSystemType())) return false;
  const QString root = volume.rootPath();
  for (const char* system : {"/proc", "/sys", "/dev", "/snap", "/boot"}) {
    // The added '/' keeps a mount such as /development from matching /dev.
    if (root == system || root.startsWith(QString(system) + '/')) return false;
  }
  // /run holds runtime state, except the desktop's removable media.
  if (root.startsWith("/run/") && !root.startsWith("/run/media/")) return false;
  return true;
}
#endif

}  // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
#ifdef _WIN32
  for (const QFileInfo& drive : QDir::drives()) {
    const QString root = WithSeparator(drive.absolutePath());
    AddDrive(root, QStorageInfo(root).displayName());
  }
#else
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (IsUserVolume(volume)) AddDrive(WithSeparator(volume.rootPath()), volume.displayName());
  }
#endif
  SetDriveOf(QDir::currentPath());
  connect(this, &QComboBox::currentIndexChanged, this, &DriveList::Change);
}

void DriveList::AddDrive(const QString& root, const QString& label) {
  // A root mounted twice keeps its first entry and label.
  if (findData(root) >= 0) return;
  QString text = QDir::toNativeSeparators(root);
  // An unnamed volume's display name is its root path: "/home" becomes "/home/", equals the root
  // and is not repeated in brackets.
  if (!label.isEmpty() && WithSeparator(label) != root) text += " [" + label + "]";
  addItem(text, root);
}

void DriveList::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  PaintFocusFrame(this);
}

QString DriveList::drive() const { return currentData().toString(); }

void DriveList::SetDriveOf(const QString& path) {
  const QStorageInfo volume(path);
  const QString root = WithSeparator(volume.isValid() ? volume.rootPath() : QDir::rootPath());
  if (findData(root) < 0) AddDrive(root, volume.displayName());
  // Emits Change when the index moves, unless the caller blocks signals.
  setCurrentIndex(findData(root));
}
