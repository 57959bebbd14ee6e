#include "about/plain_file.h"

#include <QDir>
#include <QFileInfo>

namespace about {

QString PlainFileName(const QString& path) {
  const QFileInfo info(path);
  if (info.fileName().isEmpty()) return {};
  // Listing the folder filters hidden and system entries and gives the
  // name as stored, which matters where names ignore letter case.
  const QStringList entries = QDir(info.absolutePath()).entryList(QDir::Files);
  if (entries.contains(info.fileName(), Qt::CaseSensitive)) return info.fileName();
#ifdef _WIN32
  for (const QString& entry : entries) {
    if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0) return entry;
  }
#endif
  return {};
}

}  // namespace about
