#include "core/window_port.h"

namespace nipt {

std::string_view InitialText(Field field) {
  switch (field) {
    case Field::Edit1: return "2";
    case Field::Edit2: return "30";
    case Field::Edit3: return "12";
    case Field::Edit4: return "4.0";
    case Field::Edit5: return "NC";
    case Field::Edit6: return "200";
    case Field::Edit7: return "35";
    case Field::Edit8: return "0";
    case Field::Edit9: return "0";
    case Field::Edit10: return "0.5";
    case Field::Edit11: return "0";
    case Field::Edit12: return "1 in :";
    case Field::Edit13: return "Edit13";
  }
  return "";
}

}  // namespace nipt
