#include "python/field_value.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/field_text.h"

namespace py = pybind11;

namespace nipt::python {

namespace {

struct PyMemFree {
  void operator()(char* p) const { PyMem_Free(p); }
};

[[noreturn]] void Refuse(PyObject* kind, std::string_view name, const std::string& why) {
  PyErr_SetString(kind, (std::string(name) + ": " + why).c_str());
  throw py::error_already_set();
}

std::string TypeName(py::handle value) {
  return py::str(py::type::handle_of(value).attr("__qualname__")).cast<std::string>();
}

// A text longer than a field holds would be cut when the field is read, and
// the number typed would silently become another one.
std::string Checked(std::string text, std::string_view name, py::handle value) {
  if (text.size() > kFieldTextMax) {
    Refuse(PyExc_ValueError, name,
           TypeName(value) + " of " + std::to_string(text.size()) +
               " characters; a field holds " + std::to_string(kFieldTextMax));
  }
  return text;
}

std::string WindowBytes(py::handle text) {
  Py_ssize_t length = 0;
  const int kind = PyUnicode_KIND(text.ptr());
  const void* data = PyUnicode_DATA(text.ptr());
  length = PyUnicode_GET_LENGTH(text.ptr());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    bytes.push_back(c < 256 ? static_cast<char>(c) : '?');
  }
  return bytes;
}

std::string Utf8Bytes(py::handle text) {
  Py_ssize_t length = 0;
  // Lone surrogates have no UTF-8 form; they can only come from text that
  // was decoded with errors="surrogateescape", which gives its bytes back.
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
  if (data) return std::string(data, static_cast<std::size_t>(length));
  PyErr_Clear();
  py::bytes raw = py::reinterpret_steal<py::bytes>(
      PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
  if (!raw) throw py::error_already_set();
  return std::string(raw);
}

bool IsNumpyBool(py::handle value) {
  const py::handle type = py::type::handle_of(value);
  return py::str(type.attr("__module__")).cast<std::string>() == "numpy" &&
         TypeName(value) == "bool_";
}

}  // namespace

std::string PositionalRepr(double value) {
  std::unique_ptr<char, PyMemFree> repr(
      PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr));
  if (!repr) throw py::error_already_set();
  const std::string_view text(repr.get());
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);

  // "[-]d[.ddd]e[+-]XX": the digits, and where the point goes among them.
  std::string_view mantissa = text.substr(0, e);
  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const long exponent = std::strtol(std::string(text.substr(e + 1)).c_str(), nullptr, 10);
  const long point = 1 + exponent;  // digits before the point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string FieldTextOf(py::handle value, std::string_view name, TextBytes bytes) {
  PyObject* object = value.ptr();
  if (PyUnicode_Check(object)) {
    return bytes == TextBytes::Window ? WindowBytes(value) : Utf8Bytes(value);
  }
  if (PyFloat_Check(object)) {
    const double d = PyFloat_AS_DOUBLE(object);
    if (!std::isfinite(d)) {
      Refuse(PyExc_ValueError, name, py::repr(value).cast<std::string>() + " is not a number");
    }
    return Checked(PositionalRepr(d), name, value);
  }
  // bool is an int, and numpy's bool has __index__ in some versions: True
  // is no number a person types into a field.
  if (PyBool_Check(object) || (!PyLong_Check(object) && IsNumpyBool(value))) {
    Refuse(PyExc_TypeError, name, "a bool is not a number; give a str, int or float");
  }
  if (PyLong_Check(object) || PyIndex_Check(object)) {
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object));
    if (!index) throw py::error_already_set();
    // str() of an int: its decimal digits, never locale-dependent.
    return Checked(py::str(index).cast<std::string>(), name, value);
  }
  Refuse(PyExc_TypeError, name, "expected str, int or float, not " + TypeName(value));
}

}  // namespace nipt::python
