// The least a Qt program can show: one captioned window, the same size as
// the program's.

#include <QApplication>
#include <QWidget>

int main(int, char**) {
  static char name[] = "bare_window";
  static char* qtArgv[] = {name, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  window.move(468, 216);
  window.resize(588, 349);
  window.show();
  return QApplication::exec();
}
