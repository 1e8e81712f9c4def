#include "app/run.h"

#include <QApplication>
#include <QPushButton>

#include "app/app_title.h"
#include "app/form.h"
#include "core/app_state.h"

namespace nipt {

void PrepareApplication() {
  SetApplicationTitle(ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
}

int RunNiptRisk() {
  PrepareApplication();
  AppState state;
  TForm1 form(state);
  Form1 = &form;
  // An error here (a missing table file) is shown before the window is.
  form.Dispatch([&form] { form.FormCreate(); });
  form.show();
  form.Button1->setFocus();
  return QApplication::exec();
}

}  // namespace nipt
