#pragma once
// The actions' view of the Qt window: fields, check boxes, Label11, the
// message box and the save dialog, over the real widgets of TForm1.

#include <optional>
#include <string>

#include <QString>

#include "core/field_text.h"
#include "core/window_port.h"

namespace nipt {

class TForm1;

// A widget's text as the actions hold it: one byte per character (code
// points below 256 as that Latin-1 byte, every other one as "?"), cut to
// FieldText's 255 characters.   "1,5" -> "1,5"   "é" -> "\xE9"   "€" -> "?"
FieldText ToFieldText(const QString& text);
// The same mapping without the cut, for captions.
std::string ToLatin1Text(const QString& text);
QString FromLatin1Text(const std::string& text);

// The folder the save dialog opens in before any name has been accepted:
// the current folder when the user may create files in it, else the user's
// documents folder, else the home folder. (Started from the menu, the
// program runs in the installed tables' folder, which is not the user's.)
QString SaveDialogFolder();

class QtWindowPort final : public WindowPort {
 public:
  explicit QtWindowPort(TForm1& form) : form_(form) {}

  FieldText ReadField(Field field) override;
  void WriteField(Field field, const std::string& text) override;
  bool IsChecked(CheckBox box) override;
  std::string Label11Caption() override;
  void SetLabel11Caption(const std::string& caption) override;
  void ShowMessage(const std::string& text) override;
  void ReportFaultyField(Field field) override;
  std::optional<std::string> ShowSaveDialog(const std::string& title,
                                            const std::string& initialName) override;

  // Once an action has ended: the keyboard focus on the first field it
  // reported faulty, with the field's text selected. Forgets the report.
  void ShowFaultyField();

 private:
  TForm1& form_;
  std::optional<Field> faultyField_;
};

}  // namespace nipt
