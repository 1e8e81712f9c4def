#include "app/app_title.h"

namespace nipt {

namespace {
QString& TitleStore() {
  static QString title;
  return title;
}
}  // namespace

QString ApplicationTitleFromPath(const QString& programFile) {
  // Qt spells every path with "/", on every platform.
  QString name = programFile.mid(programFile.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first character may be half of a surrogate pair: keep the whole pair.
  const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

const QString& ApplicationTitle() { return TitleStore(); }

void SetApplicationTitle(const QString& title) { TitleStore() = title; }

}  // namespace nipt
