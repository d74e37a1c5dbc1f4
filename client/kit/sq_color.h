#pragma once

#include <QColor>
#include <QRgb>

namespace velmaro {

// The shared palette, ARGB.
struct SQColor {
  static constexpr QRgb lightGray = 0xFFEEEEEE;
  static constexpr QRgb gray = 0xFF888888;
  static constexpr QRgb blue = 0xFF3688FF;
  static constexpr QRgb darkGray = 0xFF333333;
  // The chosen group's name while the keys are in another column.
  static constexpr QRgb lightBlue = 0xFF53AAF2;

  // The translucent grey of the boxes over the picture (the channel's name
  // and number, the seek bar, the guide), and their secondary text.
  static constexpr QRgb overlay = 0xCC353535;
  static constexpr QRgb overlayText = 0xFFAAAAAA;

  // Backgrounds the shell and the consent screen fill themselves with.
  static constexpr QRgb loadingBackground = 0xFF282626;
  static constexpr QRgb privacyBackground = 0xFF282121;

  static QColor color(QRgb argb) { return QColor::fromRgba(argb); }
  // "#aarrggbb" is what style sheets understand.
  static QString css(QRgb argb) { return color(argb).name(QColor::HexArgb); }
};

}  // namespace velmaro
