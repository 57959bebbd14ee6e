// Window geometry is designed in twips; Qt works in logical pixels and its
// high-DPI scaling does the rest, so one fixed ratio is enough.
#pragma once

#include <QRect>
#include <QSize>

namespace ui {

inline constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

inline QSize TwipsSize(int width, int height) { return QSize(Px(width), Px(height)); }

inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

}  // namespace ui
