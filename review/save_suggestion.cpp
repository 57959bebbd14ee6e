/*
 * Derives a proposed save path from a report's first file, and reduces text to characters usable
 * in a file name.
 */
#include "review/save_suggestion.h"

#include <QDir>
#include <QFileInfo>

namespace review {

QString SuggestedSavePath(const RepairReport& report, const QString& tail,
                          const QString& fallback) {
  if (report.files.empty() || report.files.front().path.empty()) {
    return QDir::current().filePath(fallback);
  }
  const QFileInfo layout(QString::fromStdString(report.files.front().path));
  // Just the last suffix is dropped: "a.b.kpx" with tail "-x.pdf" gives "a.b-x.pdf".
  return QDir(layout.absolutePath()).filePath(layout.completeBaseName() + tail);
}

QString FileNamePart(const QString& text) {
  QString part;
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && !QStringLiteral("\\/:*?\"<>|").contains(c)) part += c;
  }
  // Closes gaps left by dropped characters: "A / B" becomes "A B".
  return part.simplified();
}

}  // namespace review
