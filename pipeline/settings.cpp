#include "pipeline/settings.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include <toml++/toml.h>

#include "core/field_text.h"
#include "io/line_reader.h"

namespace nipt::pipeline {

namespace {

struct KeyName {
  std::string_view table, key;
};
constexpr std::array<KeyName, kSettingKeyCount> kKeys = {{
    {"fetal_fraction", "below"},
    {"fetal_fraction", "above"},
    {"fetal_fraction", "minimum"},
    {"variation_coefficient", "T21"},
    {"variation_coefficient", "T18"},
    {"variation_coefficient", "T13"},
    {"report", "high_risk_percent"},
    {"flags", "z_cutoff"},
}};

constexpr std::array<std::string_view, kLimsKeyCount> kLimsKeys = {
    "sending_application", "sending_facility", "receiving_application", "receiving_facility",
    "processing_id",       "local_code_system", "code_T18",             "code_fetal_fraction",
    "code_z_score",        "code_prior",        "code_risk_used",       "code_cv",
    "code_flags",
};


// Why a [lims] value cannot be used, or "".
std::string LimsProblem(LimsKey key, std::string_view value) {
  if (value.empty()) return "is empty";
  if (value.size() > kFieldTextMax) return "is longer than 255 characters";
  bool space = false, control = false;
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    control |= u < 0x20 || u == 0x7F;
    space |= c == ' ';
  }
  if (control) return "holds a control character";
  const bool code = key >= LimsKey::LocalCodeSystem;
  if (code && space) return "holds a space: a code has none";
  if (key == LimsKey::LocalCodeSystem) {
    const std::size_t colon = value.find(':');
    bool scheme = colon != std::string_view::npos && colon > 0 &&
                  std::isalpha(static_cast<unsigned char>(value[0]));
    for (std::size_t i = 0; scheme && i < colon; ++i) {
      const char c = value[i];
      scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (!scheme) return "is not a URI such as \"urn:oid:1.2.3\" or \"http://lab.example/codes\"";
  }
  if (key == LimsKey::ProcessingId && value != "P" && value != "T" && value != "D") {
    return "must be P (production), T (training) or D (debugging)";
  }
  return "";
}

// The bytes of the document from a position as toml++ counts it: lines from
// 1, columns from 1 in code points.
std::size_t Offset(std::string_view text, toml::source_position at) {
  std::size_t i = 0;
  for (toml::source_index line = 1; line < at.line; ++line) {
    i = text.find('\n', i);
    if (i == std::string_view::npos) return text.size();
    ++i;
  }
  for (toml::source_index column = 1; column < at.column && i < text.size(); ++column) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// The text a number node was written as. toml++ reads the digits once more
// from that text, so that a slice taken wrongly can never pass for the number.
std::string NumberText(std::string_view document, const toml::node& node) {
  const toml::source_region& region = node.source();
  const std::size_t begin = Offset(document, region.begin);
  const std::size_t end = Offset(document, region.end);
  const std::string text(document.substr(begin, end > begin ? end - begin : 0));
  bool same = false;
  try {
    const toml::table again = toml::parse("v = " + text);
    const toml::node* v = again.get("v");
    if (node.is_integer()) {
      same = v && v->is_integer() && v->value<std::int64_t>() == node.value<std::int64_t>();
    } else {
      const auto a = v && v->is_floating_point() ? v->value<double>() : std::nullopt;
      const auto b = node.value<double>();
      same = a && b && (*a == *b || (*a != *a && *b != *b));
    }
  } catch (const toml::parse_error&) {
  }
  if (!same) throw std::logic_error("the text of a number could not be found in the document");
  return text;
}

// What a TOML parse error means, in plain words, with the line's text:
//   below = 2,5  ->  "a number may not contain ',': 'below = 2,5'"
std::string PlainWords(std::string_view text, const toml::parse_error& e) {
  std::string_view line = text;
  for (auto n = e.source().begin.line; n > 1 && !line.empty(); --n) {
    const std::size_t next = line.find('\n');
    line = next == std::string_view::npos ? std::string_view() : line.substr(next + 1);
  }
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view description = e.description();
  const std::size_t column = e.source().begin.column;
  // The value written before the place of the fault.
  std::string_view before = line.substr(0, column > 0 ? std::min<std::size_t>(column - 1, line.size()) : 0);
  const std::size_t equals = before.find('=');
  std::string_view value = equals == std::string_view::npos ? std::string_view() : before.substr(equals + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  const bool number = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
  });
  std::string plain;
  const std::size_t saw = description.find("saw '");
  if (saw != std::string_view::npos && (number || description.find("floating-point") != std::string_view::npos ||
                                        description.find("integer") != std::string_view::npos)) {
    std::string_view what = description.substr(saw + 4);
    plain = "a number may not contain " + std::string(what.substr(0, what.find('\'', 1) + 1));
  } else if (description.find("expected value") != std::string_view::npos) {
    plain = "the key has no value";
  } else if (description.find("table header") != std::string_view::npos) {
    plain = "a table name is written [name]";
  } else if (description.find("cannot redefine") != std::string_view::npos) {
    plain = "the key is given twice";
  } else {
    plain = Quote(description);
  }
  return plain + ": '" + Quote(line) + "'";
}

// A fault the pre-scan finds before toml++ reads the text: its line, or 0.
struct PreScanFault {
  long line = 0;
  bool tooDeep = false;  // otherwise a character outside ASCII where none may stand
};

// Before toml++ parses, as it has no limits of its own there:
// - characters outside ASCII only in comments and one-line strings: TOML
//   allows them nowhere else, and toml++ 3.3 reaches undefined behaviour on
//   some of them where it looks for white space (outside strings, or after a
//   line-ending backslash in a multi-line string). A quote begins a string
//   only where TOML lets one begin, a key or a value: at the start of a line
//   or after '=', '[', ',', '{' or '.'; in the middle of a bare value
//   (4"...) it is no string, and what follows it is not inside one.
// - keys of at most kMaxSettingsKeyParts parts ([a.b.c], a.b.c = 1) and
//   arrays and inline tables nested at most kMaxSettingsKeyParts deep:
//   toml++ recurses once per part and per level, without limit.
PreScanFault PreScan(std::string_view text) {
  enum { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Normal;
  long line = 1;
  char last = '\n';          // the last character outside strings and blanks
  bool inKey = true;         // a key (or a table header) is being read
  bool header = false;       // inside [ ] or [[ ]] of a table header
  std::size_t parts = 1;     // of the key being read
  std::vector<char> nesting;  // '[' and '{' of the value being read
  const auto tooDeep = [&] { return PreScanFault{line, true}; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    if (c == '\n') {
      ++line;
      if (state != MultiBasic && state != MultiLiteral) state = Normal;
      if (state == Normal) {
        last = '\n';
        if (nesting.empty()) inKey = true, header = false, parts = 1;
      }
      continue;
    }
    switch (state) {
      case Normal: {
        if (!ascii) return {line, false};
        if (c == ' ' || c == '\t' || c == '\r') break;
        // '.' joins key parts only; in a value it is a number's (4."..." is no string).
        const bool stringMayBegin = last == '\n' || last == '=' || last == '[' || last == ',' ||
                                    last == '{' || (last == '.' && inKey);
        if (c == '#') {
          state = Comment;
        } else if ((c == '"' || c == '\'') && stringMayBegin) {
          if (text.substr(i, 3) == "\"\"\"") state = MultiBasic, i += 2;
          else if (text.substr(i, 3) == "\'\'\'") state = MultiLiteral, i += 2;
          else state = c == '"' ? Basic : Literal;
        } else if (inKey) {
          if (c == '.') {
            if (++parts > kMaxSettingsKeyParts) return tooDeep();
          } else if (c == '[' && last == '\n' && nesting.empty()) {
            header = true;
          } else if (c == ']' && header) {
            header = false;
          } else if (c == '=' && !header) {
            inKey = false;
          }
        } else if ((c == '[' || c == '{') && last != '=' && last != '[' && last != ',' && last != '{' &&
                   last != '\n') {
          // In the middle of a bare value (4[...) it opens nothing, and no string begins after it.
          last = 'v';
          break;
        } else if (c == '[' || c == '{') {
          if (nesting.size() >= kMaxSettingsKeyParts) return tooDeep();
          nesting.push_back(c);
          if (c == '{') inKey = true, parts = 1;
        } else if ((c == ']' || c == '}') && !nesting.empty()) {
          nesting.pop_back();
        } else if (c == ',' && !nesting.empty() && nesting.back() == '{') {
          inKey = true;
          parts = 1;
        }
        last = c;
        break;
      }
      case Comment:
        break;
      case Basic:
      case MultiBasic:
        if (!ascii && state == MultiBasic) return {line, false};
        if (c == '\\') {
          if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            return {line, false};
          }
          if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (state == Basic && c == '"') {
          state = Normal;
          last = '"';
        } else if (state == MultiBasic && text.substr(i, 3) == "\"\"\"") {
          state = Normal;
          last = '"';
          i += 2;
        }
        break;
      case Literal:
        if (c == '\'') state = Normal, last = '\'';
        break;
      case MultiLiteral:
        if (!ascii) return {line, false};
        if (text.substr(i, 3) == "\'\'\'") {
          state = Normal;
          last = '\'';
          i += 2;
        }
        break;
    }
  }
  return {};
}

}  // namespace

std::string SettingName(SettingKey key) {
  const KeyName& k = kKeys[static_cast<std::size_t>(key)];
  return "[" + std::string(k.table) + "] " + std::string(k.key);
}

std::string LimsName(LimsKey key) {
  return "[lims] " + std::string(kLimsKeys[static_cast<std::size_t>(key)]);
}

const std::string& Settings::Need(LimsKey key) const {
  const std::optional<std::string>& value = Get(key);
  if (!value) throw io::InputError("settings " + name + ": " + LimsName(key) + " is missing");
  return *value;
}

SettingKey CvKey(std::size_t trisomy) {
  return static_cast<SettingKey>(static_cast<std::size_t>(SettingKey::CvT21) + trisomy);
}

const std::string& Settings::Need(SettingKey key) const {
  const std::optional<std::string>& value = Get(key);
  if (!value) throw io::InputError("settings " + name + ": " + SettingName(key) + " is missing");
  return *value;
}

Settings ParseSettings(std::string_view text, const std::string& name) {
  Settings settings;
  settings.name = name;
  // toml++ skips a byte order mark; the offsets into text must too.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (const PreScanFault fault = PreScan(text); fault.line != 0) {
    const std::string limit = std::to_string(kMaxSettingsKeyParts);
    throw io::InputError("settings " + name + " line " + std::to_string(fault.line) + ": " +
                         (fault.tooDeep ? "a key of more than " + limit + " parts, or values nested more than " +
                                            limit + " deep"
                                      : "a character outside ASCII stands outside a comment or a one-line "
                                        "string"));
  }
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    throw io::InputError("settings " + name + " line " + std::to_string(e.source().begin.line) +
                         ", column " + std::to_string(e.source().begin.column) + ": " +
                         PlainWords(text, e));
  }
  const auto where = [&](const toml::node& node) {
    return "settings " + name + " line " + std::to_string(node.source().begin.line) + ": ";
  };

  for (const auto& [tableKey, tableNode] : root) {
    bool knownTable = tableKey.str() == "lims" || tableKey.str() == "laboratory";
    for (const KeyName& k : kKeys) knownTable |= k.table == tableKey.str();
    if (!knownTable) {
      throw io::InputError(where(tableNode) + "unknown key " + Quoted(tableKey.str()));
    }
    const toml::table* table = tableNode.as_table();
    if (!table) {
      throw io::InputError(where(tableNode) + Quoted(tableKey.str()) + " must be a table, [" +
                       Quote(tableKey.str()) + "]");
    }
    if (tableKey.str() == "laboratory") {
      for (const auto& [key, node] : *table) {
        if (key.str() != "name") {
          throw io::InputError(where(node) + "unknown key " + Quoted(key.str()) + " in [laboratory]");
        }
        const auto* s = node.as_string();
        if (!s) throw io::InputError(where(node) + "[laboratory] name must be a text in quotes");
        std::string problem = s->get().empty() ? "is empty"
                              : s->get().size() > kFieldTextMax ? "is longer than 255 characters"
                                                                : "";
        for (const char c : s->get()) {
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) problem = "holds a control character";
        }
        if (!problem.empty()) {
          throw io::InputError(where(node) + "[laboratory] name = " + Quoted(s->get()) + " " + problem);
        }
        settings.laboratoryName = s->get();
      }
      continue;
    }
    if (tableKey.str() == "lims") {
      for (const auto& [key, node] : *table) {
        std::size_t index = kLimsKeyCount;
        for (std::size_t i = 0; i < kLimsKeyCount; ++i) {
          if (kLimsKeys[i] == key.str()) index = i;
        }
        if (index == kLimsKeyCount) {
          throw io::InputError(where(node) + "unknown key " + Quoted(key.str()) + " in [lims]");
        }
        const LimsKey limsKey = static_cast<LimsKey>(index);
        const std::string keyName = LimsName(limsKey);
        std::string value;
        if (const auto* s = node.as_string()) {
          value = s->get();
        } else if (node.is_integer()) {
          value = NumberText(text, node);  // a numeric code, as written
        } else {
          throw io::InputError(where(node) + keyName + " must be a text in quotes");
        }
        if (const std::string problem = LimsProblem(limsKey, value); !problem.empty()) {
          throw io::InputError(where(node) + keyName + " = " + Quoted(value) + " " + problem);
        }
        settings.lims[index] = std::move(value);
      }
      continue;
    }
    for (const auto& [key, node] : *table) {
      std::size_t index = kSettingKeyCount;
      for (std::size_t i = 0; i < kSettingKeyCount; ++i) {
        if (kKeys[i].table == tableKey.str() && kKeys[i].key == key.str()) index = i;
      }
      if (index == kSettingKeyCount) {
        throw io::InputError(where(node) + "unknown key " + Quoted(key.str()) + " in [" +
                         Quote(tableKey.str()) + "]");
      }
      const std::string keyName = SettingName(static_cast<SettingKey>(index));
      std::string value;
      if (const auto* s = node.as_string()) {
        value = s->get();
      } else if (node.is_integer() || node.is_floating_point()) {
        value = NumberText(text, node);
      } else {
        throw io::InputError(where(node) + keyName + " must be a number");
      }
      if (!IsPlainDecimal(value) || value.size() > kFieldTextMax) {
        throw io::InputError(where(node) + keyName + " = " + Quoted(value) +
                         ": write a number as in the window's fields, digits with at most one "
                         "\".\" (no sign, exponent or \"_\")");
      }
      if (value.front() == '-') {
        throw io::InputError(where(node) + keyName + " = " + Quoted(value) + " must not be negative");
      }
      settings.values[index] = std::move(value);
    }
  }
  return settings;
}

Settings ReadSettings(const std::string& path) {
  io::InputFile file(path);
  return ReadSettings(file);
}

Settings ReadSettings(io::InputFile& file) {
  const std::string name = file.IsStandardInput() ? file.Name() : Quoted(file.Name());
  if (file.Status().size > kMaxSettingsBytes) {
    throw io::InputError("settings " + name + " is larger than 1 MiB");
  }
  std::string text;
  text.resize(kMaxSettingsBytes + 1);
  std::size_t size = 0;
  while (size < text.size()) {
    const std::size_t n = file.Read(text.data() + size, text.size() - size);
    if (n == 0) break;
    size += n;
  }
  if (size > kMaxSettingsBytes) throw io::InputError("settings " + name + " is larger than 1 MiB");
  text.resize(size);
  file.CheckUnchanged();
  return ParseSettings(text, name);
}

}  // namespace nipt::pipeline
