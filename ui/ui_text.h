// Texts every window shares: the program title and how an error reads.
#pragma once

#include <QString>
#include <string_view>

namespace ui {

// Label texts break lines with a lone carriage return; Qt labels break on
// line feeds.
inline QString DisplayText(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

inline QString DisplayText(QString text) {
  text.replace(QChar('\r'), QChar('\n'));
  return text;
}

// Program title from the built-in settings: caption of message boxes.
QString ProgramTitle();

// Text of the message box that reports an error: its number, then its text.
QString ErrorMessage(int number, const QString& text);

}  // namespace ui
