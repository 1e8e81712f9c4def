// _niptrisk: the window's actions for Python, on the code nipt_batch runs.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_window.h"
#include "core/app_state.h"
#include "core/errors.h"
#include "python/field_value.h"
#include "tables/prior_risk.h"
#include "tables/risk_table_file.h"

namespace py = pybind11;

namespace nipt::python {

namespace {

// Texts from the actions are ASCII but for what they quote of an input:
// decoded as that input was encoded, so that a quoted text reads as given.
py::str Decode(const std::string& text, TextBytes bytes) {
  PyObject* s = bytes == TextBytes::Window
                    ? PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()),
                                             nullptr)
                    : PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                           "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::object ErrorClass(const char* name) {
  return py::module_::import("niptrisk._errors").attr(name);
}

[[noreturn]] void RaiseComputeError(const std::vector<std::string>& messages, TextBytes bytes) {
  py::list texts;
  for (const std::string& m : messages) texts.append(Decode(m, bytes));
  py::object error = ErrorClass("ComputeError")(texts);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void RaiseTableError(const std::string& text, const std::string& fileName) {
  py::object error = ErrorClass("TableError")(Decode(text, TextBytes::Window),
                                              py::str(fileName));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The prior-risk buttons, by the name a pipeline gives the trisomy.
struct TableButton {
  const char* name;
  void (*click)(AppState&, WindowPort&);
  const char* label;
};
constexpr TableButton kTableButtons[] = {
    {"T21", Button3Click, "T21 table"},
    {"T18", Button4Click, "T18 table"},
    {"T13", Button5Click, "T13 table"},
};

const TableButton& ButtonFor(const std::string& table) {
  for (const TableButton& b : kTableButtons) {
    if (table == b.name) return b;
  }
  throw py::value_error("table: '" + table + "' is not T21, T18 or T13");
}

class Tables {
 public:
  explicit Tables(std::string directory) : directory_(std::move(directory)) {
    auto state = std::make_shared<AppState>();
    for (const StartupTableFile& file : kStartupTableFiles) {
      std::string path = file.fileName;
      if (!directory_.empty()) {
        path = directory_ + (directory_.back() == '/' ? "" : "/") + path;
      }
      try {
        LoadRiskTable(path, (*state).*file.table, file.rows, file.columns);
      } catch (const Error& e) {
        RaiseTableError(e.what(), path);
      }
    }
    state_ = std::move(state);
  }

  const std::string& directory() const { return directory_; }
  const AppState& state() const { return *state_; }

  // The prior-risk button on a window as it is at start-up, with the four
  // age fields typed: the text it writes into Edit6.
  std::string Lookup(const std::string& table, py::handle weeks, py::handle days,
                     py::handle years, py::handle months) const {
    const TableButton& button = ButtonFor(table);
    batch::BatchWindow window;
    window.Set(Field::Edit3, FieldTextOf(weeks, "gest_weeks", TextBytes::Window));
    window.Set(Field::Edit8, FieldTextOf(days, "gest_days", TextBytes::Window));
    window.Set(Field::Edit7, FieldTextOf(years, "mat_years", TextBytes::Window));
    window.Set(Field::Edit9, FieldTextOf(months, "mat_months", TextBytes::Window));
    AppState state = *state_;
    std::vector<std::string> messages;
    try {
      button.click(state, window);
      messages = window.Messages();
    } catch (const Error& e) {
      messages = window.Messages();
      messages.push_back(e.what());
    }
    if (!messages.empty()) RaiseComputeError(messages, TextBytes::Window);
    return window.Text(Field::Edit6);
  }

 private:
  std::string directory_;
  std::shared_ptr<const AppState> state_;
};

}  // namespace

}  // namespace nipt::python

PYBIND11_MODULE(_niptrisk, m) {
  using namespace nipt::python;
  m.doc() = "The window's actions on the project's own code; see the package niptrisk.";

  py::class_<Tables>(m, "Tables", R"doc(Tables(directory: str = "")

The three prior-risk tables, loaded from T21risk.txt, T18risk.txt and
T13risk.txt in ``directory`` ("" for the current directory, as the window
reads them at start-up), in that order and by the same rules.

Raises TableError at the first file that the start-up could not load, with
the text the start-up shows ("File not found", "File access denied",
"'x' is not a valid integer value", ...); its ``filename`` names the file.
A loaded Tables never changes and may be shared between threads.)doc")
      .def(py::init<std::string>(), py::arg("directory") = "")
      .def_property_readonly("directory", &Tables::directory,
                             "The folder the tables were read from (\"\": the current one).")
      .def("lookup", &Tables::Lookup, py::arg("table"), py::kw_only(), py::arg("gest_weeks"),
           py::arg("gest_days"), py::arg("mat_years"), py::arg("mat_months"),
           R"doc(lookup(table, *, gest_weeks, gest_days, mat_years, mat_months) -> str

The prior risk as the window's button " A priori risk for T21" (T18, T13)
writes it into the field "A priori risk of trisomy as 1 in :": the text of
N, rounded to a whole number ("1.23457E6" when it has more than six digits).

table       "T21", "T18" or "T13" (ValueError otherwise)
gest_weeks  gestational age, whole weeks
gest_days   gestational age, additional days (7 or more are taken as they are)
mat_years   maternal age, whole years
mat_months  maternal age, additional months (12 or more are taken as they are)

Each age is a str, taken as typed text, or an int or float, taken as the
text of repr() ("12", "0.5"). Ages outside the table raise ComputeError
["no extrapolation possible, data outside table"]; a bad character raises
ComputeError with "format error in datafield" once for each, as the window
shows them; a text that is no number, or a 0 / 0 in the table's grid, raises
ComputeError ending in the error's text.)doc")
      .def("__repr__", [](const Tables& t) {
        return "niptrisk.Tables(" + py::repr(py::str(t.directory())).cast<std::string>() + ")";
      });

  m.def("_field_text", [](py::handle value, const std::string& name, bool utf8) {
    return py::bytes(FieldTextOf(value, name, utf8 ? TextBytes::Utf8 : TextBytes::Window));
  }, py::arg("value"), py::arg("name") = "value", py::arg("utf8") = false,
     "The bytes a value puts into a field (for tests of the argument rules).");
}
