// _niptrisk: the window's actions for Python, on the code nipt_batch runs.

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/errors.h"
#include "io/line_reader.h"
#include "io/repeated_names.h"
#include "parallel/ordered_chunks.h"
#include "python/field_value.h"
#include "replay/output_layout.h"
#include "replay/replay_window.h"
#include "replay/sample_calculator.h"
#include "replay/tsv_columns.h"
#include "replay/tsv_line.h"
#include "pipeline/pregnancy.h"
#include "provenance/build_info.h"
#include "replay/discordance.h"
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

const Trisomy& TrisomyFor(const std::string& table) {
  if (const Trisomy* trisomy = FindTrisomy(table)) return *trisomy;
  throw py::value_error("table: '" + table + "' is not T21, T18 or T13");
}

class Tables {
 public:
  explicit Tables(std::string directory) : directory_(std::move(directory)) {
    auto state = std::make_shared<AppState>();
    for (const Trisomy& file : kTrisomyTable) {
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
    const Trisomy& trisomy = TrisomyFor(table);
    replay::ReplayWindow window;
    window.Set(Field::Edit3, FieldTextOf(weeks, "gest_weeks", TextBytes::Window));
    window.Set(Field::Edit8, FieldTextOf(days, "gest_days", TextBytes::Window));
    window.Set(Field::Edit7, FieldTextOf(years, "mat_years", TextBytes::Window));
    window.Set(Field::Edit9, FieldTextOf(months, "mat_months", TextBytes::Window));
    AppState state = *state_;
    std::vector<std::string> messages;
    bool found = false;
    try {
      found = LookupPriorRisk(state, window, trisomy);
      messages = window.Messages();
    } catch (const Error& e) {
      messages = window.Messages();
      messages.push_back(e.what());
    }
    if (!found || !messages.empty()) RaiseComputeError(messages, TextBytes::Window);
    return std::string(window.Text(Field::Edit6));
  }

 private:
  std::string directory_;
  std::shared_ptr<const AppState> state_;
};

// What compute() gives: the window's texts for one sample.
struct Result {
  std::string riskUsed1InN, riskUsedP, posteriorP, priorN;
  std::string flags;  // as nipt_batch's flags column: the pregnancy's, then the discordant one
  py::tuple record;
  double posterior = 0;
};

// A Tables for the call: the one given, or the current directory's, read as
// the window and nipt_batch read them when given no folder.
std::shared_ptr<Tables> TablesFor(py::handle given) {
  if (given.is_none()) return std::make_shared<Tables>("");
  if (!py::isinstance<Tables>(given)) {
    throw py::type_error("tables: expected a niptrisk.Tables, not " +
                         py::str(py::type::handle_of(given).attr("__qualname__"))
                             .cast<std::string>());
  }
  return given.cast<std::shared_ptr<Tables>>();
}

std::optional<std::string> OptionalText(py::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return FieldTextOf(value, name, TextBytes::Window);
}

// The rule of the discordant flag from its two keywords.
replay::DiscordanceRule RuleOf(py::handle zCutoff, py::handle highRiskPercent) {
  try {
    return replay::DiscordanceRule(FieldTextOf(zCutoff, "z_cutoff", TextBytes::Window),
                                   FieldTextOf(highRiskPercent, "high_risk_percent", TextBytes::Window));
  } catch (const Error& e) {
    throw py::value_error(e.what());
  }
}

Result Compute(py::handle zScore, py::handle ffLower, py::handle ffUpper, py::handle cv,
               py::handle priorN, py::handle additionalRisk, py::handle table,
               py::handle tables, py::handle gestWeeks, py::handle gestDays,
               py::handle matYears, py::handle matMonths, py::handle eggDonorYears,
               py::handle eggDonorMonths, py::handle pregnancyText, py::handle zCutoff,
               py::handle highRiskPercent) {
  const std::string z = FieldTextOf(zScore, "z_score", TextBytes::Window);
  const std::string f1 = FieldTextOf(ffLower, "ff_lower", TextBytes::Window);
  const std::string f2 = FieldTextOf(ffUpper, "ff_upper", TextBytes::Window);
  const std::string v = FieldTextOf(cv, "cv", TextBytes::Window);
  const std::optional<std::string> typedN = OptionalText(priorN, "prior_n");
  const std::optional<std::string> a = OptionalText(additionalRisk, "additional_risk");
  const std::optional<std::string> weeks = OptionalText(gestWeeks, "gest_weeks");
  const std::optional<std::string> days = OptionalText(gestDays, "gest_days");
  const std::optional<std::string> years = OptionalText(matYears, "mat_years");
  const std::optional<std::string> months = OptionalText(matMonths, "mat_months");
  const std::string donorYears = OptionalText(eggDonorYears, "egg_donor_years").value_or("");
  const std::string donorMonths = OptionalText(eggDonorMonths, "egg_donor_months").value_or("");
  const std::string pregnancyName = OptionalText(pregnancyText, "pregnancy").value_or("");
  const replay::DiscordanceRule rule = RuleOf(zCutoff, highRiskPercent);
  const bool anyAge = weeks || days || years || months;
  pipeline::Pregnancy pregnancy;
  if (!pipeline::ParsePregnancy(pregnancyName, pregnancy)) {
    throw py::value_error("pregnancy: '" + pregnancyName + "'; give " + std::string(pipeline::kPregnancyValues));
  }

  replay::SampleRequest request;
  request.zScore = z;
  request.ffLower = f1;
  request.ffUpper = f2;
  request.cv = v;
  // As nipt_batch: an empty additional risk leaves the box unticked.
  if (a && !a->empty()) request.additionalRisk = *a;

  // As in a line of nipt_batch, an empty prior or table is none given, and
  // neither or both is the line's status.
  std::optional<std::string> n = typedN;
  if (n && n->empty()) n.reset();
  const bool noTable = table.is_none() || (py::isinstance<py::str>(table) && py::len(table) == 0);
  if (noTable && !n) RaiseComputeError({"neither prior_n nor table given: fill one of them"}, TextBytes::Window);
  if (!noTable && n) RaiseComputeError({"both prior_n and table given: fill only one of them"}, TextBytes::Window);

  const pipeline::PregnancyRule details = pipeline::RuleOf(pregnancy, donorYears, donorMonths, !noTable);
  if (!details.failure.empty()) RaiseComputeError({details.failure}, TextBytes::Window);

  std::shared_ptr<Tables> from;
  std::string tableName;
  if (noTable) {
    if (anyAge) {
      throw py::type_error("compute: the ages are for a lookup; give them with table, "
                           "not with prior_n");
    }
    request.priorN = *n;
  } else {
    if (!py::isinstance<py::str>(table)) throw py::type_error("table: expected a str");
    tableName = FieldTextOf(table, "table", TextBytes::Window);
    from = TablesFor(tables);
    // An age not given is an empty field, as in nipt_batch: the lookup's own texts tell.
    request.table = tableName;
    request.gestWeeks = weeks ? std::string_view(*weeks) : std::string_view();
    request.gestDays = days ? std::string_view(*days) : std::string_view();
    request.matYears = details.donorAge ? std::string_view(donorYears)
                       : years          ? std::string_view(*years)
                                        : std::string_view();
    request.matMonths = details.donorAge ? std::string_view(donorMonths)
                        : months         ? std::string_view(*months)
                                         : std::string_view();
  }

  if (!from && !tables.is_none()) TablesFor(tables);  // unused, but no Tables is a mistake
  static const AppState kNoTables{};
  replay::SampleOutcome outcome;
  {
    py::gil_scoped_release release;
    // Large (it holds three tables): not on the stack.
    auto calculator = std::make_unique<replay::SampleCalculator>(from ? from->state() : kNoTables, rule);
    calculator->Run(request, outcome);
  }
  if (!outcome.computed) {
    std::vector<std::string> texts = outcome.messages;
    if (!outcome.error.empty()) texts.push_back(outcome.error);
    if (texts.empty()) texts.push_back(outcome.Status());
    RaiseComputeError(texts, TextBytes::Window);
  }

  Result result;
  result.riskUsed1InN = outcome.riskUsed1InN;
  result.riskUsedP = outcome.riskUsedP;
  result.posteriorP = outcome.posteriorP;
  result.priorN = outcome.priorN;
  result.posterior = static_cast<double>(outcome.trace.P);
  for (const std::string& flag : details.flags) result.flags += (result.flags.empty() ? "" : "; ") + flag;
  if (!outcome.discordant.empty()) result.flags += (result.flags.empty() ? "" : "; ") + outcome.discordant;
  std::vector<std::string_view> fields;
  replay::SplitTabs(outcome.record, fields);
  py::tuple record(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    record[i] = Decode(std::string(fields[i]), TextBytes::Window);
  }
  result.record = std::move(record);
  return result;
}

// ------------------------------------------------------------ compute_frame

// Rows go through the batch code a chunk at a time: the thread holding the
// GIL copies their cells' bytes out of the frame and makes Python texts of
// the output lines; other threads, without the GIL, compute the chunks in
// between. So memory beyond the result stays bounded, and that thread does
// no more than it must: every output cell that repeats an input cell's
// text is that cell's own str object.
constexpr std::size_t kChunkRows = 4096;
// A text met lately in the same output column is the same str object:
// columns such as status, table$ or flags repeat a few texts a million times,
// and a million rows of separate objects would take gigabytes.
// Few slots: they stay in the processor's caches; enough for the few
// thousand texts of a column such as risk_used_p.
constexpr std::size_t kSharedSlots = 4096;  // per column, direct-mapped by hash
// A column whose texts are seldom found in its slots (posterior_p, say) makes
// its objects without looking; sampled again every so many rows, should that
// change.
constexpr std::size_t kSlotSampleRows = 1024;
constexpr std::size_t kSlotResampleRows = 64 * 1024;

// A str of ASCII bytes, as PyUnicode_DecodeUTF8 would make it, without its
// checks.
PyObject* AsciiText(std::string_view text) {
  PyObject* value = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (value) std::memcpy(PyUnicode_DATA(value), text.data(), text.size());
  return value;
}

PyObject* NewText(std::string_view text, bool ascii) {
  PyObject* value = ascii ? AsciiText(text)
                          : PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                                 "surrogateescape");
  if (!value) throw py::error_already_set();
  return value;
}

// The bytes of a str held as ASCII, which are its UTF-8; false for any other.
bool AsciiBytes(PyObject* object, std::string_view& bytes) {
  if (!PyUnicode_Check(object) || !PyUnicode_IS_COMPACT_ASCII(object)) return false;
  bytes = std::string_view(static_cast<const char*>(PyUnicode_DATA(object)),
                           static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
  return true;
}

class OutputColumn {
 public:
  // An array of objects, not a list: pandas takes it as it is, where it
  // would copy a list item by item.
  explicit OutputColumn(std::size_t rows)
      : array_(py::module_::import("numpy").attr("empty")(rows, py::arg("dtype") = "object")),
        items_(static_cast<PyObject**>(array_.mutable_data())),
        slots_(kSharedSlots) {}
  OutputColumn(OutputColumn&&) = default;

  // Where text goes among the slots, and whether it is ASCII; taken by the
  // computing threads, so that the thread holding the GIL only looks.
  // Eight bytes a step: every output field is hashed. readable: how many
  // bytes from text.data() may be read, for the last step to read eight.
  static std::uint64_t Hash(std::string_view text, bool& ascii, std::size_t readable = 0) {
    constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdull;
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ text.size(), any = 0;
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      any |= word;
      hash = (hash ^ word) * kMultiplier;
      hash ^= hash >> 32;
    }
    if (n != 0) {
      std::uint64_t word = 0;
      if (std::endian::native == std::endian::little && static_cast<std::size_t>(p - text.data()) + 8 <= readable) {
        std::memcpy(&word, p, 8);
        word &= ~std::uint64_t{0} >> (64 - 8 * n);  // the same word as byte by byte
      } else {
        for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
      }
      any |= word;
      hash = (hash ^ word) * kMultiplier;
    }
    ascii = (any & 0x8080808080808080ull) == 0;
    hash ^= hash >> 29;
    hash *= 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 32);
  }

  // hash: Hash(text), or as many of its low bits as the slots use.
  void Set(std::size_t row, std::string_view text, std::uint64_t hash, bool ascii) {
    if (!useSlots_) {
      if (++sinceSample_ < kSlotResampleRows) {
        Put(row, NewText(text, ascii));
        return;
      }
      useSlots_ = true;
    }
    Slot& slot = slots_[hash % kSharedSlots];
    const auto check = static_cast<std::uint32_t>(hash);
    if (!slot.value || slot.hash != check || !SameText(slot.text, text)) {
      slot.value = py::reinterpret_steal<py::object>(NewText(text, ascii));
      slot.text.assign(text);
      slot.hash = check;
    } else {
      ++found_;
    }
    Put(row, slot.value.inc_ref().ptr());
    if (++looked_ == kSlotSampleRows) {
      // Found for fewer than one row in eight: mostly texts of their own.
      useSlots_ = found_ * 8 >= looked_;
      looked_ = found_ = sinceSample_ = 0;
    }
  }

  // An object of the caller's, shared.
  void Share(std::size_t row, PyObject* value) {
    Py_INCREF(value);
    Put(row, value);
  }
  // An object whose reference the array takes over.
  void Take(std::size_t row, PyObject* value) { Put(row, value); }
  // The object of an earlier row, which holds the same text.
  void Repeat(std::size_t row, std::size_t earlier) { Share(row, items_[earlier]); }

  py::array& array() { return array_; }

 private:
  // The array owns one reference to each item.
  void Put(std::size_t row, PyObject* value) {
    PyObject* old = items_[row];
    items_[row] = value;
    Py_XDECREF(old);
  }

  // Byte by byte: the texts are short, shorter than a call to memcmp takes.
  static bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  struct Slot {
    std::uint32_t hash = 0;  // the low bits of the text's Hash, which mostly tell two texts apart
    std::string text;
    py::object value;
  };
  py::array array_;
  PyObject** items_;
  std::vector<Slot> slots_;
  bool useSlots_ = true;
  std::size_t looked_ = 0, found_ = 0, sinceSample_ = 0;
};

// One column of the frame: float64, int64 or uint64 values, or objects.
class InputColumn {
 public:
  // missing: the objects that mark a missing value besides None and NaN
  // (pandas' NA and NaT).
  InputColumn(std::string name, py::array values, const std::vector<py::handle>& missing)
      : name_(std::move(name)), values_(std::move(values)), missing_(missing) {
    const char kind = values_.dtype().kind();
    const auto size = values_.dtype().itemsize();
    if (kind == 'f' && size == 8) {
      kind_ = Kind::Double;
    } else if (kind == 'i' && size == 8) {
      kind_ = Kind::Int64;
    } else if (kind == 'u' && size == 8) {
      kind_ = Kind::UInt64;
    } else if (kind == 'O') {
      kind_ = Kind::Object;
    } else {
      throw py::type_error("column " + name_ + ": values of dtype " +
                           py::str(values_.dtype()).cast<std::string>() +
                           "; give str, int or float");
    }
    if (values_.ndim() != 1) throw py::value_error("column " + name_ + ": not one value a row");
    data_ = static_cast<const char*>(values_.data());
    stride_ = values_.strides(0);
  }

  // Appends the text of row i to text, as nipt_batch would read it from a
  // TSV file: a missing value is an empty field.
  void Append(py::ssize_t i, std::string& text) const {
    const char* cell = data_ + i * stride_;
    if (kind_ == Kind::Object) {
      PyObject* object;
      std::memcpy(&object, cell, sizeof object);
      std::string_view bytes;
      if (AsciiBytes(object, bytes)) {
        // Most cells: a str's own bytes, taken as they are.
        if (HasLineBreakOrTab(bytes)) RefuseLineBreakOrTab(i);
        text += bytes;
        return;
      }
    }
    std::string own;
    Text(i, own);
    text += own;
  }

  // The cell's str, when it is one, to share its object with the output.
  PyObject* Object(py::ssize_t i) const {
    if (kind_ != Kind::Object) return nullptr;
    PyObject* object;
    std::memcpy(&object, data_ + i * stride_, sizeof object);
    return object;
  }

  // The text of row i alone.
  void Text(py::ssize_t i, std::string& text) const {
    const char* cell = data_ + i * stride_;
    switch (kind_) {
      case Kind::Double: {
        double d;
        std::memcpy(&d, cell, sizeof d);
        if (std::isnan(d)) {
          text.clear();
        } else if (std::isinf(d)) {
          Refuse(PyExc_ValueError, i, d > 0 ? "inf is not a number" : "-inf is not a number");
        } else {
          text = PositionalRepr(d);
          if (text.size() > kFieldTextMax) {
            Refuse(PyExc_ValueError, i, "a float of " + std::to_string(text.size()) +
                                            " characters; a field holds " +
                                            std::to_string(kFieldTextMax));
          }
        }
        return;
      }
      case Kind::Int64: {
        std::int64_t v;
        std::memcpy(&v, cell, sizeof v);
        text = std::to_string(v);
        return;
      }
      case Kind::UInt64: {
        std::uint64_t v;
        std::memcpy(&v, cell, sizeof v);
        text = std::to_string(v);
        return;
      }
      case Kind::Object: {
        PyObject* object;
        std::memcpy(&object, cell, sizeof object);
        if (IsMissing(object)) {
          text.clear();
          return;
        }
        try {
          text = FieldTextOf(object, name_, TextBytes::Utf8);
        } catch (py::error_already_set& e) {
          Refuse(e.type().ptr(), i, py::str(e.value()).cast<std::string>());
        }
        if (HasLineBreakOrTab(text)) RefuseLineBreakOrTab(i);
        return;
      }
    }
  }

 private:
  enum class Kind { Double, Int64, UInt64, Object };

  bool IsMissing(PyObject* object) const {
    if (object == Py_None) return true;
    if (PyFloat_Check(object)) return std::isnan(PyFloat_AS_DOUBLE(object));
    for (py::handle marker : missing_) {
      if (object == marker.ptr()) return true;
    }
    return false;
  }

  static bool HasLineBreakOrTab(std::string_view text) {
    // One test a byte: find_first_of would look for each of the three.
    for (unsigned char c : text) {
      if (c <= '\r' && (c == '\t' || c == '\n' || c == '\r')) return true;
    }
    return false;
  }

  [[noreturn]] void RefuseLineBreakOrTab(py::ssize_t row) const {
    Refuse(PyExc_ValueError, row, "a TAB, CR or LF; no field of a TSV line holds one");
  }

  [[noreturn]] void Refuse(PyObject* type, py::ssize_t row, const std::string& why) const {
    const std::string prefix = name_ + ": ";
    const std::string text = why.rfind(prefix, 0) == 0 ? why.substr(prefix.size()) : why;
    PyErr_SetString(type, ("row " + std::to_string(row) + ", column " + name_ + ": " + text).c_str());
    throw py::error_already_set();
  }

  std::string name_;
  py::array values_;
  std::vector<py::handle> missing_;
  const char* data_ = nullptr;
  py::ssize_t stride_ = 0;
  Kind kind_ = Kind::Object;
};

// A chunk of rows: their cells, and the output lines computed from them,
// with where each output field is.
struct FrameChunk {
  std::size_t first = 0, count = 0;
  std::string cells;               // the cells' bytes, one after another
  std::vector<std::size_t> ends;   // where each cell ends in cells: count rows of width
  std::string out;
  struct Field {
    std::uint32_t offset, size;  // in out
    std::uint32_t hash;          // OutputColumn::Hash, as much as the slots use
    bool ascii;
    std::int8_t source;    // the input column whose cell holds the same text (hash and ascii not
                           // taken), or -1
    std::uint16_t before;  // an earlier row of the chunk with the same text, or kNoRow
  };
  static constexpr std::uint16_t kNoRow = UINT16_MAX;
  static_assert(kChunkRows < kNoRow);
  std::vector<Field> outFields;  // the output's columns, each of count rows
  std::vector<io::RepeatedNames::Record> names;  // of every row that tells its sample
  // The str of each cell that output columns may repeat, with a reference
  // for each of them (refs), taken while it was copied: the output takes
  // these over without reading the object again, which is by then out of
  // the caches. count rows of width; nullptr for the other cells.
  std::vector<PyObject*> held;
  std::vector<std::uint8_t> refs;

  FrameChunk() = default;
  FrameChunk(const FrameChunk&) = delete;
  FrameChunk& operator=(const FrameChunk&) = delete;
  // The GIL is held wherever chunks are filled, emitted or destroyed.
  ~FrameChunk() { Release(); }
  // Gives back the references the output did not take.
  void Release() {
    for (std::size_t i = 0; i < held.size(); ++i) {
      for (; refs[i] != 0; --refs[i]) Py_DECREF(held[i]);
      held[i] = nullptr;
    }
  }
};

// The length of a row's TSV line: its fields and a TAB between each two.
std::size_t LineLength(const std::vector<std::string_view>& fields) {
  std::size_t length = fields.size() - 1;
  for (std::string_view field : fields) length += field.size();
  return length;
}

// The row's cells, pointing into text.
void CellsOf(std::string_view text, const std::size_t* ends, std::size_t begin,
             std::vector<std::string_view>& fields) {
  for (std::size_t c = 0; c < fields.size(); ++c) {
    fields[c] = text.substr(begin, ends[c] - begin);
    begin = ends[c];
  }
}

// Every row is computed as if its sample came once: whether it does is
// known only once the last row is read, and the rows of a sample given
// twice are written over afterwards.
// sources: for each output column, the input column it may repeat, or -1.
void ComputeRows(replay::TsvLineCalculator& calculator, std::size_t columns, const replay::ColumnLayout& layout,
                 const std::vector<int>& sources, FrameChunk& chunk) {
  std::vector<std::string_view> fields(columns), split;
  std::string status, line;
  // Of each output column, the last row of each text by its hash: a text
  // met again in the chunk is the object made for it. Where the text is
  // kept here too: the row's field may be out of the caches by then.
  struct Recent {
    std::uint32_t hash = 0, offset = 0, size = 0;
    std::uint16_t row = FrameChunk::kNoRow;
  };
  constexpr std::size_t kRecent = 512;
  constexpr std::size_t width = replay::kOutputColumns.size();
  std::vector<Recent> recent(width * kRecent);
  chunk.out.clear();
  chunk.outFields.resize(chunk.count * width);
  chunk.names.clear();
  std::size_t begin = 0;
  for (std::size_t row = 0; row < chunk.count; ++row) {
    const std::size_t* ends = &chunk.ends[row * columns];
    CellsOf(chunk.cells, ends, begin, fields);
    begin = ends[columns - 1];
    const std::size_t start = chunk.out.size();
    const bool tooLong = LineLength(fields) > io::kMaxLineBytes;
    if (tooLong) {
      // As the line reader keeps such a line: its first bytes only.
      line.clear();
      for (std::size_t c = 0; c < columns && line.size() < kMaxQuotedChars; ++c) {
        if (c) line += '\t';
        line += fields[c];
      }
      line.resize(std::min(line.size(), kMaxQuotedChars));
      replay::SplitTabs(line, split);
      status = io::kTooLongText;
      calculator.AppendUnusable(split, "", status, chunk.out);
    } else {
      chunk.names.push_back(io::RepeatedNames::RecordOf(replay::SampleKey(fields, layout), {0, chunk.first + row}));
      calculator.Calculate(fields, "", chunk.out, status);
    }
    if (chunk.out.size() > UINT32_MAX) throw std::length_error("output of a chunk beyond 4 GiB");
    const std::string_view text = std::string_view(chunk.out).substr(start);
    if (text.empty() || text.find('\n') != text.size() - 1) throw std::logic_error("not one output line a row");
    replay::SplitTabs(text.substr(0, text.size() - 1), split);
    if (split.size() != replay::kOutputColumns.size()) throw std::logic_error("an output line of another layout");
    for (std::size_t k = 0; k < width; ++k) {
      const std::string_view field = split[k];
      const int source = sources[k];
      const auto offset = static_cast<std::uint32_t>(field.data() - chunk.out.data());
      const auto size = static_cast<std::uint32_t>(field.size());
      if (!tooLong && source >= 0 && fields[source] == field) {
        // The input cell's object, which needs no slot.
        chunk.outFields[k * chunk.count + row] = {offset, size, 0, false, static_cast<std::int8_t>(source),
                                                  FrameChunk::kNoRow};
        continue;
      }
      bool ascii = false;
      const std::uint64_t hash = OutputColumn::Hash(field, ascii, chunk.out.size() - offset);
      Recent& last = recent[k * kRecent + hash % kRecent];
      std::uint16_t before = FrameChunk::kNoRow;
      if (last.row != FrameChunk::kNoRow && last.hash == static_cast<std::uint32_t>(hash) && last.size == size &&
          std::memcmp(chunk.out.data() + last.offset, field.data(), size) == 0) {
        before = last.row;
      }
      last = {static_cast<std::uint32_t>(hash), offset, size, static_cast<std::uint16_t>(row)};
      chunk.outFields[k * chunk.count + row] = {offset, size, static_cast<std::uint32_t>(hash), ascii, -1, before};
    }
  }
}

// For each output column, the input column whose text it often is.
std::vector<int> SourcesOf(const std::vector<std::string>& names) {
  const auto input = [&](std::string_view name) {
    for (std::size_t c = 0; c < names.size() && c < 128; ++c) {
      if (names[c] == name) return static_cast<int>(c);
    }
    return -1;
  };
  std::vector<int> sources;
  for (std::string_view column : replay::kOutputColumns) {
    // Not variation_coefficient: the record writes it to its own width.
    const std::string_view from = column == "Observed_Z_score"   ? "z_score"
                                  : column == "risk_used_1_in_N" ? "prior_n"
                                                                 : column;
    sources.push_back(input(from));
  }
  return sources;
}

py::list ComputeFrame(const std::vector<std::string>& names, const std::vector<py::array>& values,
                      const std::vector<py::handle>& missing, py::handle tables, int threads,
                      py::handle zCutoff, py::handle highRiskPercent) {
  if (threads < 1 || threads > 16) throw py::value_error("threads: from 1 to 16");
  const replay::DiscordanceRule rule = RuleOf(zCutoff, highRiskPercent);
  std::string header;
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (names[c].find_first_of("\t\n\r") != std::string::npos) {
      throw py::value_error("column names: a TAB, CR or LF in " +
                            py::repr(py::str(names[c])).cast<std::string>());
    }
    if (c) header += '\t';
    header += names[c];
  }
  replay::ColumnLayout layout;
  try {
    layout = replay::ParseHeader(header);
  } catch (const replay::HeaderError& e) {
    throw py::value_error(std::string("columns: ") + e.what());
  }
  if (values.size() != names.size()) throw py::value_error("one array of values a column");
  std::vector<InputColumn> columns;
  for (std::size_t c = 0; c < names.size(); ++c) columns.emplace_back(names[c], values[c], missing);
  const std::size_t rows = columns.empty() ? 0 : static_cast<std::size_t>(values[0].shape(0));
  for (const py::array& v : values) {
    if (static_cast<std::size_t>(v.shape(0)) != rows) throw py::value_error("columns of different lengths");
  }

  std::shared_ptr<Tables> from;
  static const AppState kNoTables{};
  if (layout.UsesTables()) from = TablesFor(tables);
  const std::size_t width = names.size();
  std::vector<std::unique_ptr<replay::TsvLineCalculator>> calculators;
  for (int t = 0; t < threads; ++t) {
    calculators.push_back(
        std::make_unique<replay::TsvLineCalculator>(layout, from ? from->state() : kNoTables, rule));
  }
  const std::vector<int> sources = SourcesOf(names);
  std::vector<std::uint8_t> uses(width, 0);  // how many output columns each input column may give
  for (int source : sources) {
    if (source >= 0) ++uses[static_cast<std::size_t>(source)];
  }

  // Made when the first chunk is emitted, while the computing threads have
  // chunks to work on: a million rows' columns take a while to allocate.
  std::vector<OutputColumn> out;
  const auto makeOutput = [&] {
    for (std::size_t c = 0; c < replay::kOutputColumns.size(); ++c) out.emplace_back(rows);
  };
  // Every row of a sample given twice fails, the first one too, as in
  // nipt_batch: the computing threads add the names of their chunks, in any
  // order, which the sorted records do not see; the thread holding the GIL
  // bounds the speed, so it adds none.
  io::RepeatedNames repeats;
  std::mutex repeatsMutex;
  // The output lines of a computed chunk, column by column: each column's
  // slots and array stay in the caches.
  auto emit = [&](FrameChunk& chunk) {
    py::gil_scoped_acquire gil;
    if (out.empty()) makeOutput();
    for (std::size_t c = 0; c < out.size(); ++c) {
      OutputColumn& column = out[c];
      for (std::size_t r = 0; r < chunk.count; ++r) {
        const FrameChunk::Field& field = chunk.outFields[c * chunk.count + r];
        const std::string_view text(chunk.out.data() + field.offset, field.size);
        const std::size_t row = chunk.first + r;
        if (field.before != FrameChunk::kNoRow) {
          column.Repeat(row, chunk.first + field.before);
          continue;
        }
        if (field.source >= 0) {
          const std::size_t at = r * width + static_cast<std::size_t>(field.source);
          if (chunk.refs[at] != 0) {
            --chunk.refs[at];
            column.Take(row, chunk.held[at]);
            continue;
          }
          // Not a str of its own (a number, a subclass of str): its text.
          bool ascii = false;
          const std::uint64_t hash = OutputColumn::Hash(text, ascii);
          column.Set(row, text, hash, ascii);
          continue;
        }
        column.Set(row, text, field.hash, field.ascii);
      }
    }
    chunk.Release();
  };

  // The GIL-holding thread copies the cells of one chunk and makes Python
  // texts of another while the computing threads, without the GIL, work
  // through the chunks between; it waits for them without the GIL.
  parallel::OrderedChunks<FrameChunk> engine(
      threads, 4 * static_cast<std::size_t>(threads), parallel::EmitOn::Caller,
      [&](std::size_t worker, FrameChunk& chunk) {
        ComputeRows(*calculators[worker], width, layout, sources, chunk);
        const std::lock_guard lock(repeatsMutex);
        for (const io::RepeatedNames::Record& name : chunk.names) repeats.Add(name);
      },
      emit);
  const std::size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
  for (std::size_t seq = 0; seq < chunks; ++seq) {
    FrameChunk* next;
    {
      py::gil_scoped_release release;
      next = &engine.Next();
    }
    FrameChunk& chunk = *next;
    chunk.first = seq * kChunkRows;
    chunk.count = std::min(kChunkRows, rows - chunk.first);
    chunk.cells.clear();
    chunk.ends.resize(chunk.count * width);
    chunk.Release();
    chunk.held.assign(chunk.count * width, nullptr);
    chunk.refs.assign(chunk.count * width, 0);
    for (std::size_t r = 0; r < chunk.count; ++r) {
      for (std::size_t c = 0; c < width; ++c) {
        const auto row = static_cast<py::ssize_t>(chunk.first + r);
        columns[c].Append(row, chunk.cells);
        chunk.ends[r * width + c] = chunk.cells.size();
        PyObject* object = uses[c] != 0 ? columns[c].Object(row) : nullptr;
        if (object && PyUnicode_CheckExact(object)) {
          chunk.held[r * width + c] = object;
          chunk.refs[r * width + c] = uses[c];
          for (std::uint8_t u = 0; u < uses[c]; ++u) Py_INCREF(object);
        }
      }
    }
    engine.Submit();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  {
    py::gil_scoped_release release;
    engine.Finish();
    repeats.Finish(static_cast<unsigned>(threads));
  }
  if (out.empty()) makeOutput();

  if (repeats.RepeatedCount() != 0) {
    // The rows of the samples given more than once: their lines refused.
    std::string cells, status, line;
    std::vector<std::size_t> ends(width);
    std::vector<std::string_view> fields(width), split;
    for (std::size_t r = 0; r < rows; ++r) {
      if (r % kChunkRows == kChunkRows - 1 && PyErr_CheckSignals() != 0) throw py::error_already_set();
      cells.clear();
      for (std::size_t c = 0; c < width; ++c) {
        columns[c].Append(static_cast<py::ssize_t>(r), cells);
        ends[c] = cells.size();
      }
      CellsOf(cells, ends.data(), 0, fields);
      if (LineLength(fields) > io::kMaxLineBytes) continue;
      const std::optional<io::RepeatedNames::Repeat> repeat = repeats.Find(replay::SampleKey(fields, layout), {0, r});
      if (!repeat) continue;
      status = io::TsvRepeatedText(layout.Has(replay::Column::Table), *repeat, "row");
      line.clear();
      calculators[0]->AppendRefused(fields, "", status, line);
      replay::SplitTabs(std::string_view(line).substr(0, line.size() - 1), split);
      if (split.size() != out.size()) throw std::logic_error("an output line of another layout");
      for (std::size_t c = 0; c < out.size(); ++c) {
        bool ascii = false;
        const std::uint64_t hash = OutputColumn::Hash(split[c], ascii);
        out[c].Set(r, split[c], hash, ascii);
      }
    }
  }
  py::list result;
  for (OutputColumn& column : out) result.append(column.array());
  return result;
}

// ------------------------------------------------------------- read_tsv

[[noreturn]] void RaiseInputError(const std::string& text, const std::string& fileName) {
  py::object error = ErrorClass("InputError")(Decode(text, TextBytes::Utf8), py::str(fileName));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// A batch input by nipt_batch's own line rules: every field the text
// between TABs, quotes and all; a byte order mark skipped, UTF-16 refused;
// empty lines after the header skipped. What nipt_batch would not compute
// as a line of its own (cut off, too long, another number of fields) is
// refused, so that no frame holds a line it would not.
py::tuple ReadTsv(py::handle pathObject) {
  py::object fspath = py::module_::import("os").attr("fspath")(pathObject);
  if (!py::isinstance<py::str>(fspath)) throw py::type_error("path: expected a str or a path, not bytes");
  const std::string path = fspath.cast<std::string>();
  if (path.find('\0') != std::string::npos) throw py::value_error("path: embedded null byte");
  if (path.empty()) throw py::value_error("path: empty");
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string error;
  {
    py::gil_scoped_release release;
    try {
      // A file, never standard input, whatever its name.
      io::InputFile file(path == "-" ? std::string("./-") : path);
      io::LineReader reader(file);
      const std::string name = "'" + Quote(path) + "'";
      std::vector<std::string_view> fields;
      io::LineReader::Line line = io::ReadHeaderLine(reader, name, name + " line 1: ");
      replay::SplitTabs(line.text, fields);
      header.assign(fields.begin(), fields.end());
      while (reader.Next(line)) {
        const std::string where = name + " line " + std::to_string(line.number) + ": ";
        if (line.status != io::LineReader::Status::Ok) {
          throw io::InputError(where + std::string(io::StatusText(line.status)));
        }
        if (line.text.empty()) continue;
        replay::SplitTabs(line.text, fields);
        if (fields.size() != header.size()) {
          throw io::InputError(where + (fields.size() < header.size() ? "too few fields (" : "too many fields (") +
                               std::to_string(fields.size()) + " of " + std::to_string(header.size()) + ")");
        }
        rows.emplace_back(fields.begin(), fields.end());
      }
    } catch (const io::InputError& e) {
      error = e.what();
    }
  }
  if (!error.empty()) RaiseInputError(error, path);
  const auto text = [](const std::string& s) { return Decode(s, TextBytes::Utf8); };
  py::list names;
  for (const std::string& h : header) names.append(text(h));
  py::list lines;
  for (const std::vector<std::string>& row : rows) {
    py::list cells;
    for (const std::string& cell : row) cells.append(text(cell));
    lines.append(std::move(cells));
  }
  return py::make_tuple(names, lines);
}

}  // namespace

}  // namespace nipt::python

namespace {

constexpr const char* COMPUTE_DOC = R"doc(compute(*, z_score, ff_lower, ff_upper, cv, prior_n=None, additional_risk=None, table=None, tables=None, gest_weeks=None, gest_days=None, mat_years=None, mat_months=None, egg_donor_years=None, egg_donor_months=None, pregnancy=None, z_cutoff="3", high_risk_percent="1") -> Result

The post-test probability of trisomy for one sample: the window's Compute,
after its prior-risk button when ``table`` is given, on a window as it is at
start-up. Gives the texts the window shows and writes into its results file.

Every argument is keyword-only. Each value is a str, taken as typed text by
the window's own rules ("4,0" is a format error, "1:200" reads as 200 after
its message), or an int or float, taken as the digits of repr() (0.45 is
"0.45"; 1e-05 is "0.00001", the window reads no exponent).

z_score          "Observed Z score" (Edit4)
ff_lower         "Lower limit fraction fetal DNA %" (Edit1), percent
ff_upper         "Upper limit fraction fetal DNA %" (Edit2), percent
cv               "Variation coefficient %" (Edit10), percent
prior_n          "A priori risk of trisomy as 1 in :" (Edit6), the N of 1 in
                 N, typed: the record's table$ is "manual". Give this or table;
                 "" counts as not given, as an empty field of nipt_batch.
additional_risk  "% additional risk" (Edit11): ticks "Add aditional risk" and
                 adds this percentage to the prior; None or "" leaves the box
                 unticked, as in nipt_batch.
table            "T21", "T18" or "T13": press that prior-risk button first,
                 with the four ages below; the record's table$ is "T21 table"
                 (...) and carries the ages. Give this or prior_n ("" counts
                 as not given).
tables           the Tables to look up in; None reads T21risk.txt,
                 T18risk.txt and T13risk.txt from the current directory at
                 every call, as the window does at start-up (TableError when
                 that fails). Pass a Tables to read them once.
gest_weeks       "Gestational age (weeks / days)", weeks (Edit3); with table
gest_days        the same, days (Edit8); with table
mat_years        "Maternal age (years / month)", years (Edit7); with table
mat_months       the same, months (Edit9); with table
egg_donor_years  an egg donor's age at egg retrieval, years and months: the
egg_donor_months lookup takes it instead of mat_years and mat_months, and
                 flags says "prior from the egg donor's age"; both or neither
pregnancy        "singleton" (also None or ""), "twins" (ComputeError: the
                 model and the tables are for a singleton pregnancy) or
                 "vanished twin" (computed, and flagged)
z_cutoff         the rule of the "discordant:" flag, as the settings' [flags]
high_risk_percent z_cutoff and [report] high_risk_percent: a Z at or above
                 z_cutoff with a posterior below high_risk_percent (percent)
                 is flagged in ``flags``; no number changes

Raises ComputeError for every input that nipt_batch gives a status other
than "ok": str() of it is that status; its ``messages`` holds every text
in the order shown, for example ["format error in datafield",
"Floating point division by zero"] for a cv of "0.5x". Neither prior_n nor
table, or both, and a table other than T21, T18 or T13 are such statuses.
Raises TypeError for a value of another type (a bool among them) or ages
given with prior_n, ValueError for a NaN or an infinity, a number longer
than a field holds (255 characters), a pregnancy of another text or a
cut-off or threshold that is no plain decimal.

    >>> r = compute(z_score="4.0", ff_lower="2", ff_upper="30", cv="0.5", prior_n="200")
    >>> r.risk_used_1_in_n, r.risk_used_p, r.posterior_p
    ('200', '0.5000', '56.7195')
    >>> compute(z_score="4.60", ff_lower="14", ff_upper="18", cv="0.45", prior_n="200").flags[:40]
    'discordant: Z 4.60 at or above the cut-o'
)doc";

}  // namespace

PYBIND11_MODULE(_niptrisk, m) {
  using namespace nipt::python;
  m.doc() = "The window's actions on the project's own code; see the package niptrisk.";
  // Each docstring starts with its own signature, in the argument names and
  // types a caller knows, not pybind11's "handle".
  py::options options;
  options.disable_function_signatures();

  py::class_<Tables, std::shared_ptr<Tables>>(m, "Tables", R"doc(Tables(directory: str | os.PathLike = "")

The three prior-risk tables, loaded from T21risk.txt, T18risk.txt and
T13risk.txt in ``directory`` ("" for the current directory, as the window
reads them at start-up), in that order and by the same rules.

Raises TableError at the first file that the start-up could not load, with
the text the start-up shows ("File not found", "File access denied",
"'x' is not a valid integer value", ...); its ``filename`` names the file.
A loaded Tables never changes and may be shared between threads.)doc")
      .def(py::init([](py::object directory) {
             // A str or a path object; file names go to the system as UTF-8.
             py::object path = py::module_::import("os").attr("fspath")(directory);
             if (!py::isinstance<py::str>(path)) {
               throw py::type_error("directory: expected a str or a path, not bytes");
             }
             std::string text = path.cast<std::string>();
             // The system would end the name at the NUL and read another file, as
             // open() refuses it.
             if (text.find('\0') != std::string::npos) {
               throw py::value_error("directory: embedded null byte");
             }
             return std::make_shared<Tables>(std::move(text));
           }),
           py::arg("directory") = "",
           "__init__(self, directory: str | os.PathLike = \"\") -> None\n\n"
           "Loads the three tables of directory.")
      .def_property_readonly("directory", &Tables::directory,
                             "The folder the tables were read from (\"\": the current one).")
      .def("lookup", &Tables::Lookup, py::arg("table"), py::kw_only(), py::arg("gest_weeks"),
           py::arg("gest_days"), py::arg("mat_years"), py::arg("mat_months"),
           R"doc(lookup(self, table, *, gest_weeks, gest_days, mat_years, mat_months) -> str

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

  py::class_<Result>(m, "Result", R"doc(The window's texts after Compute, for one sample.

risk_used_1_in_n  "Risk used 1 in:" (Edit12), the risk used as the N of 1 in N
risk_used_p       "Risk in %" (Edit13), the risk used in percent, 4 decimals
posterior_p       "A posteriori Probability of Trisomy" (Edit5), percent, 4 decimals
record            the nine fields of the results file's record, as texts:
                  lower_limit, upper_limit, variation_coefficient,
                  a_priori_risk_p, Observed_Z_score, Ptrisomy_p, table$,
                  gest_age, mat_age
prior_n           the prior Compute read, as the N of 1 in N: the text given,
                  or the one the lookup wrote
posterior         the post-test probability of trisomy P as a float, from 0
                  to 1 (not percent), for sorting and plotting; the texts
                  are the results, this is P rounded to a double
flags             as nipt_batch's flags column: the pregnancy's flags, then
                  "discordant: ..." for a Z at or above the cut-off with a
                  posterior below the review threshold; "" when none)doc")
      .def_readonly("risk_used_1_in_n", &Result::riskUsed1InN)
      .def_readonly("risk_used_p", &Result::riskUsedP)
      .def_readonly("posterior_p", &Result::posteriorP)
      .def_readonly("record", &Result::record)
      .def_readonly("prior_n", &Result::priorN)
      .def_readonly("posterior", &Result::posterior)
      .def_readonly("flags", &Result::flags)
      .def("__repr__", [](const Result& r) {
        return "niptrisk.Result(risk_used_1_in_n=" + py::repr(py::str(r.riskUsed1InN)).cast<std::string>() +
               ", risk_used_p=" + py::repr(py::str(r.riskUsedP)).cast<std::string>() +
               ", posterior_p=" + py::repr(py::str(r.posteriorP)).cast<std::string>() + ")";
      });

  m.def("compute", &Compute, py::kw_only(), py::arg("z_score"), py::arg("ff_lower"),
        py::arg("ff_upper"), py::arg("cv"), py::arg("prior_n") = py::none(),
        py::arg("additional_risk") = py::none(), py::arg("table") = py::none(),
        py::arg("tables") = py::none(), py::arg("gest_weeks") = py::none(),
        py::arg("gest_days") = py::none(), py::arg("mat_years") = py::none(),
        py::arg("mat_months") = py::none(), py::arg("egg_donor_years") = py::none(),
        py::arg("egg_donor_months") = py::none(), py::arg("pregnancy") = py::none(),
        py::arg("z_cutoff") = "3", py::arg("high_risk_percent") = "1", COMPUTE_DOC);

  py::tuple outputColumns(nipt::replay::kOutputColumns.size());
  for (std::size_t c = 0; c < outputColumns.size(); ++c) {
    outputColumns[c] = py::str(std::string(nipt::replay::kOutputColumns[c]));
  }
  m.attr("_OUTPUT_COLUMNS") = outputColumns;
  m.def("_compute_frame", &ComputeFrame, py::arg("names"), py::arg("values"),
        py::arg("missing"), py::arg("tables"), py::arg("threads"), py::arg("z_cutoff") = "3",
        py::arg("high_risk_percent") = "1",
        "The output columns of nipt_batch for the columns of a frame; see compute_frame.");

  // The status rule of nipt_batch, for ComputeError's text; UTF-8 with
  // surrogatepass keeps any str as it is.
  m.def("_join_shown_texts", [](const py::list& texts) {
    std::vector<std::string> bytes;
    for (py::handle text : texts) {
      bytes.push_back(py::bytes(text.attr("encode")("utf-8", "surrogatepass")));
    }
    const std::string joined = nipt::replay::JoinShownTexts(bytes);
    PyObject* s = PyUnicode_DecodeUTF8(joined.data(), static_cast<Py_ssize_t>(joined.size()),
                                       "surrogatepass");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
  });
  m.def("_read_tsv", &ReadTsv, py::arg("path"),
        "The header and the lines of a batch input, every field as text; see read_tsv.");
  m.attr("_VERSION") = py::str(std::string(nipt::provenance::Build().version));

  m.def("_field_text", [](py::handle value, const std::string& name, bool utf8) {
    return py::bytes(FieldTextOf(value, name, utf8 ? TextBytes::Utf8 : TextBytes::Window));
  }, py::arg("value"), py::arg("name") = "value", py::arg("utf8") = false,
     "The bytes a value puts into a field (for tests of the argument rules).");
}
