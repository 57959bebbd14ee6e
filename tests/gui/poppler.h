// Reads PDFs back with poppler-utils (pdftotext, pdfinfo, pdftoppm).
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace gui_test {

inline QString PopplerTool(const char* name) {
  const QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) qFatal("%s is missing: install poppler-utils (scripts/install-deps.sh)", name);
  return path;
}

// Standard output of a poppler tool; empty if it failed.
inline QByteArray Poppler(const char* tool, const QStringList& args) {
  QProcess p;
  p.start(PopplerTool(tool), args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    return {};
  }
  return p.readAllStandardOutput();
}

// The text of one sheet (from 1), laid out as on paper.
// Ligatures the text shaping formed ("fi" in a temporary folder's name)
// come back as their letters.
inline QString SheetText(const QString& pdf, int sheet) {
  const QString n = QString::number(sheet);
  QString text = QString::fromUtf8(Poppler("pdftotext", {"-layout", "-f", n, "-l", n, pdf, "-"}));
  static const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "ft", "st"};
  for (char16_t c = 0xFB00; c <= 0xFB06; ++c) text.replace(QChar(c), kLigatures[c - 0xFB00]);
  return text;
}

// One field of pdfinfo, e.g. "Pages" or "Page size".
inline QString PdfInfo(const QString& pdf, const QString& field) {
  const QString info = QString::fromUtf8(Poppler("pdfinfo", {pdf}));
  const auto m = QRegularExpression("^" + field + ":\\s*(.*)$", QRegularExpression::MultilineOption)
                     .match(info);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The first sheet from `from` on whose text holds `text`, or 0.
inline int SheetWith(const QString& pdf, const QString& text, int from = 1) {
  const int sheets = PdfInfo(pdf, "Pages").toInt();
  for (int k = from; k <= sheets; ++k) {
    if (SheetText(pdf, k).contains(text)) return k;
  }
  return 0;
}

}  // namespace gui_test
