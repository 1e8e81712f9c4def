#include "app/run.h"

#include <QApplication>
#include <QPushButton>

#include "app/app_title.h"
#include "app/fonts.h"
#include "app/form.h"
#include "core/app_state.h"

namespace nipt {

void PrepareApplication() {
  RegisterShippedFonts();
  SetApplicationTitle(ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
}

void StartMainWindow(TForm1& form) {
  form.Dispatch([&form] { form.FormCreate(); });
  form.show();
  form.Button1->setFocus();
}

int RunNiptRisk() {
  PrepareApplication();
  AppState state;  // lives for the whole run
  TForm1 form(state);
  StartMainWindow(form);
  return QApplication::exec();
}

}  // namespace nipt
