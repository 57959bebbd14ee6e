// Window geometry is designed in twips; Qt works in logical pixels and its
// high-DPI scaling does the rest, so one fixed ratio is enough.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <string_view>

namespace ui {

inline constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

inline QSize TwipsSize(int width, int height) { return QSize(Px(width), Px(height)); }

inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

// Label texts break lines with a lone carriage return; Qt labels break on
// line feeds.
inline QString DisplayText(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

// Program title from the built-in settings, for captions of message boxes.
QString ProgramTitle();

// Text of the message box that reports an error: its number, then its text.
QString ErrorMessage(int number, const QString& text);

}  // namespace ui
