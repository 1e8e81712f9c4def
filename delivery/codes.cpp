#include "delivery/codes.h"

#include <cstdint>

#include "core/quote.h"

namespace nipt::delivery {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool Digits(std::string_view t, std::size_t at, std::size_t n) {
  if (at + n > t.size()) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!Digit(t[i])) return false;
  }
  return true;
}

struct IsoParts {
  std::string_view date, time, fraction, zone;  // "YYYY-MM-DD", "HH:MM:SS", ".fff", "Z"/"+HH:MM"
};

std::optional<IsoParts> SplitIso(std::string_view t) {
  if (t.size() < 20 || !Digits(t, 0, 4) || t[4] != '-' || !Digits(t, 5, 2) || t[7] != '-' ||
      !Digits(t, 8, 2) || t[10] != 'T' || !Digits(t, 11, 2) || t[13] != ':' ||
      !Digits(t, 14, 2) || t[16] != ':' || !Digits(t, 17, 2)) {
    return std::nullopt;
  }
  IsoParts p{t.substr(0, 10), t.substr(11, 8), {}, {}};
  std::size_t i = 19;
  if (t[i] == '.') {
    const std::size_t start = i++;
    while (i < t.size() && Digit(t[i])) ++i;
    if (i == start + 1) return std::nullopt;
    p.fraction = t.substr(start, i - start);
  }
  p.zone = t.substr(i);
  const bool z = p.zone == "Z";
  const bool offset = p.zone.size() == 6 && (p.zone[0] == '+' || p.zone[0] == '-') &&
                      Digits(p.zone, 1, 2) && p.zone[3] == ':' && Digits(p.zone, 4, 2);
  if (!z && !offset) return std::nullopt;
  const auto two = [](std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  if (two(t, 5) < 1 || two(t, 5) > 12 || two(t, 8) < 1 || two(t, 8) > 31 || two(t, 11) > 23 ||
      two(t, 14) > 59 || two(t, 17) > 60) {
    return std::nullopt;
  }
  return p;
}

[[noreturn]] void BadTime(std::string_view iso, std::string_view what) {
  throw ExportError(std::string(what) + " '" + Quote(iso) +
                    "' is not a time as YYYY-MM-DDTHH:MM:SS with its zone");
}

}  // namespace

Code PanelCode() {
  return {"73967-2", "Noninvasive prenatal fetal aneuploidy panel - Plasma cell-free DNA", true};
}

Code TrisomyCode(std::string_view trisomy, const Lims& lims, std::string_view where) {
  if (trisomy == "T21") {
    return {"73970-6",
            "Fetal Trisomy 21 risk [Likelihood] based on Plasma cell-free DNA by Dosage of "
            "chromosome-specific cfDNA",
            true};
  }
  if (trisomy == "T13") {
    return {"73969-8",
            "Fetal Trisomy 13 risk [Likelihood] based on Plasma cell-free DNA by Dosage of "
            "chromosome-specific cfDNA",
            true};
  }
  if (trisomy == "T18") {
    return {lims.codeT18, "Fetal trisomy 18 risk based on plasma cell-free DNA", false};
  }
  throw ExportError(std::string(where) + ": no trisomy '" + Quote(trisomy) +
                    "' in the column chromosome: a line is delivered under the code of its trisomy");
}

Code PartCode(Part part, const Lims& lims) {
  switch (part) {
    case Part::FetalFraction: return {lims.codeFetalFraction, "Fetal DNA fraction range", false};
    case Part::ZScore: return {lims.codeZScore, "Observed Z score", false};
    case Part::Prior: return {lims.codePrior, "A priori risk (1 in N)", false};
    case Part::RiskUsed: return {lims.codeRiskUsed, "Risk used, with additional risk (1 in N)", false};
    case Part::Cv: return {lims.codeCv, "Variation coefficient", false};
    case Part::Flags: return {lims.codeFlags, "Flags", false};
  }
  throw std::logic_error("no such part");
}

std::optional<std::string> DecimalText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0, points = 0;
  for (; i < text.size(); ++i) {
    if (Digit(text[i])) {
      ++digits;
    } else if (text[i] == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  return std::string(text);
}

std::string JsonNumberText(std::string_view d) {
  std::string out;
  if (!d.empty() && (d.front() == '+' || d.front() == '-')) {
    if (d.front() == '-') out += '-';
    d.remove_prefix(1);
  }
  const std::size_t point = d.find('.');
  std::string_view whole = d.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : d.substr(point + 1);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  out += whole.empty() ? std::string_view("0") : whole;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

std::string Hl7Time(std::string_view iso, std::string_view what) {
  const auto p = SplitIso(iso);
  if (!p) BadTime(iso, what);
  std::string out;
  for (const char c : p->date) {
    if (c != '-') out += c;
  }
  for (const char c : p->time) {
    if (c != ':') out += c;
  }
  // HL7 takes at most four digits of a fraction of a second.
  if (!p->fraction.empty()) out += p->fraction.substr(0, 5);
  if (p->zone == "Z") {
    out += "+0000";
  } else {
    out += p->zone.substr(0, 3);
    out += p->zone.substr(4, 2);
  }
  return out;
}

std::string FhirInstant(std::string_view iso, std::string_view what) {
  if (!SplitIso(iso)) BadTime(iso, what);
  return std::string(iso);
}

std::string Hl7Date(std::string_view date) {
  std::string out;
  for (const char c : date) {
    if (c != '-') out += c;
  }
  return out;
}

bool IsUtf8(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= t.size()) return false;
      const auto b = static_cast<unsigned char>(t[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

void CheckUtf8(const SignedRun& run, std::string_view sample, std::string_view what,
               std::string_view text) {
  if (!IsUtf8(text)) {
    throw ExportError(Where(run, sample) + ": " + std::string(what) + " '" + Quote(text) +
                      "' is not UTF-8");
  }
}

std::string Where(const SignedRun& run, std::string_view sample, std::string_view trisomy) {
  std::string w = "run " + std::to_string(run.id);
  if (!sample.empty()) w += " sample '" + Quote(sample) + "'";
  if (!trisomy.empty()) w += " " + std::string(trisomy);
  return w;
}

void CheckRunDeliverable(const SignedRun& run) {
  if (run.signer.empty()) throw ExportError(Where(run) + " has no signer");
  if (run.samples.empty()) throw ExportError(Where(run) + " has no lines to deliver");
  CheckUtf8(run, {}, "the signer", run.signer);
}

void CheckSampleTexts(const SignedRun& run, const DeliverySample& sample) {
  CheckUtf8(run, sample.name, "the sample name", sample.name);
  CheckUtf8(run, sample.name, "patient_id", sample.patientId);
  CheckUtf8(run, sample.name, "specimen_id", sample.specimenId);
}

void CheckLineTexts(const SignedRun& run, const DeliverySample& sample, const DeliveryLine& line) {
  for (const std::string* t : {&line.status, &line.flags, &line.comment}) {
    if (!IsUtf8(*t)) throw ExportError(Where(run, sample.name, line.trisomy) + ": '" + Quote(*t) + "' is not UTF-8");
  }
}

std::string PosteriorText(const SignedRun& run, const DeliverySample& sample, const DeliveryLine& line) {
  const auto p = DecimalText(line.posteriorP);
  if (!p) {
    throw ExportError(Where(run, sample.name, line.trisomy) + ": posterior_p '" + Quote(line.posteriorP) +
                      "' is not a number");
  }
  return *p;
}

Lims LimsFromSettings(const pipeline::Settings& s) {
  using K = pipeline::LimsKey;
  Lims l;
  l.sendingApplication = s.Need(K::SendingApplication);
  l.sendingFacility = s.Need(K::SendingFacility);
  l.receivingApplication = s.Get(K::ReceivingApplication).value_or("");
  l.receivingFacility = s.Need(K::ReceivingFacility);
  l.processingId = s.Need(K::ProcessingId);
  l.localCodeSystem = s.Need(K::LocalCodeSystem);
  l.codeT18 = s.Need(K::CodeT18);
  l.codeFetalFraction = s.Need(K::CodeFetalFraction);
  l.codeZScore = s.Need(K::CodeZScore);
  l.codePrior = s.Need(K::CodePrior);
  l.codeRiskUsed = s.Need(K::CodeRiskUsed);
  l.codeCv = s.Need(K::CodeCv);
  l.codeFlags = s.Need(K::CodeFlags);
  return l;
}

}  // namespace nipt::delivery
