// NiptReview: the review window over the run archive.
//   NiptReview [--archive DB]     (default: $NIPT_ARCHIVE)

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>
#include <string>

#include "app/review_window.h"
#include "platform/standard_descriptors.h"

int main(int argc, char** argv) {
  nipt::platform::OpenClosedStandardDescriptors();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NiptReview"));
  std::string target;
  if (const char* fromEnvironment = std::getenv("NIPT_ARCHIVE")) target = fromEnvironment;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--archive") && i + 1 < args.size()) {
      target = args[++i].toStdString();
    } else {
      QMessageBox::critical(nullptr, QStringLiteral("NiptReview: error"),
                            QStringLiteral("usage: NiptReview [--archive DB]; not: ") + args[i]);
      return 2;
    }
  }
  if (target.empty()) {
    const QString chosen = QFileDialog::getOpenFileName(
        nullptr, QStringLiteral("Choose the run archive"), QDir::homePath(),
        QStringLiteral("Run archives (*.sqlite *.db);;All files (*)"));
    if (chosen.isEmpty()) return 0;
    target = chosen.toStdString();
  }
  try {
    nipt::app::ReviewWindow window(nipt::archive::Archive::Open(target));
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("NiptReview: error"), QString::fromUtf8(e.what()));
    return 2;
  }
}
