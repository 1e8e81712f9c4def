// The least a Qt program can show: one captioned window, the size of the
// program's. With --text it also shows one line of text, which makes Qt
// load fontconfig and a font, as every window with text must.

#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  static char name[] = "bare_window";
  static char* qtArgv[] = {name, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  window.move(468, 216);
  window.resize(588, 349);
  if (withText) {
    auto* label = new QLabel(QStringLiteral("Lower limit fraction fetal DNA %"), &window);
    label->move(13, 13);
    label->adjustSize();
  }
  window.show();
  return QApplication::exec();
}
