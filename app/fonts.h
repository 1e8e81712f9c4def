#pragma once
// The window's two fonts, with close replacements where the designed ones
// are not installed, so that the window looks the same on every machine.

#include <QFont>
#include <QString>

namespace nipt {

// Adds the fonts shipped in the "fonts" folder beside the program (the
// Windows package has one: there the designed fonts and their replacements
// are not installed). Before any widget takes a font; without that folder,
// nothing.
void RegisterShippedFonts();

// "MS Sans Serif" when installed, else the metric-compatible Liberation Sans.
QString WindowFontFamily();
// "Courier10 BT" when installed, else the same design as "Courier 10 Pitch"
// (xfonts-scalable), else Liberation Mono.
QString ResultFontFamily();

// A regular font of that family, pixelSize pixels high.
QFont PixelFont(const QString& family, int pixelSize);

}  // namespace nipt
