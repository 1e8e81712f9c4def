#include "report/report_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStringList>
#include <stdexcept>

namespace nipt::report {

namespace {

QString FontsFolder() { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/fonts"); }

}  // namespace

void RegisterReportFonts() {
  // The same QGuiApplication keeps what it was given: once is enough.
  if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))) return;
  const QDir folder(FontsFolder());
  if (!folder.exists()) {
    throw std::runtime_error("the report needs the font 'DejaVu Sans': no fonts folder " +
                             FontsFolder().toStdString());
  }
  for (const QString& file : folder.entryList({QStringLiteral("DejaVu*.ttf")}, QDir::Files, QDir::Name)) {
    if (QFontDatabase::addApplicationFont(folder.filePath(file)) < 0) {
      throw std::runtime_error("the report's font " + QDir::toNativeSeparators(folder.filePath(file)).toStdString() +
                               " cannot be read");
    }
  }
}

std::string ReportFontsSource() { return "the fonts folder " + FontsFolder().toStdString(); }

}  // namespace nipt::report
