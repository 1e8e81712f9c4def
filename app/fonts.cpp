#include "app/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace nipt {

namespace {

// The first family that is really installed. QFontDatabase::hasFamily would
// also accept a name that fontconfig merely aliases to some other font.
QString FirstInstalled(const QStringList& candidates) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : candidates) {
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  }
  return candidates.last();
}

}  // namespace

void RegisterShippedFonts() {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  for (const QString& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
    QFontDatabase::addApplicationFont(folder.filePath(file));
  }
}

QString WindowFontFamily() {
  return FirstInstalled({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
}

QString ResultFontFamily() {
  return FirstInstalled({QStringLiteral("Courier10 BT"), QStringLiteral("Courier 10 Pitch"),
                         QStringLiteral("Liberation Mono")});
}

QFont PixelFont(const QString& family, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  return font;
}

}  // namespace nipt
