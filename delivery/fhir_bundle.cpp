#include "delivery/fhir_bundle.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "delivery/codes.h"
#include "core/quote.h"
#include "provenance/sha256.h"

namespace nipt::delivery {

namespace {

using Json = nlohmann::ordered_json;

// A number is kept as its text in a binary node, which no text of the run
// can become, and written out as it stands by Write below: nlohmann's own
// numbers would pass through a binary double.
Json Number(std::string_view decimal) {
  const std::string text = JsonNumberText(decimal);
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
}

void Write(const Json& j, std::string& out, std::size_t depth) {
  const std::string pad(2 * (depth + 1), ' '), close(2 * depth, ' ');
  switch (j.type()) {
    case Json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += pad;
        out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
        out += ": ";
        Write(it.value(), out, depth + 1);
      }
      out += "\n" + close + "}";
      return;
    }
    case Json::value_t::array: {
      if (j.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const Json& e : j) {
        if (!first) out += ",\n";
        first = false;
        out += pad;
        Write(e, out, depth + 1);
      }
      out += "\n" + close + "]";
      return;
    }
    case Json::value_t::binary: {
      const auto& bytes = j.get_binary();
      out.append(bytes.begin(), bytes.end());
      return;
    }
    default:
      out += j.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

std::string Uuid(const SignedRun& run, std::string_view kind, std::string_view sample,
                 std::string_view trisomy) {
  provenance::Sha256 h;
  const std::string key = std::to_string(run.id) + '\0' + std::to_string(run.signature) + '\0' +
                          run.digest + '\0' + std::string(kind) + '\0' + std::string(sample) +
                          '\0' + std::string(trisomy);
  h.Update(key);
  std::array<std::uint8_t, 32> d = h.Finish();
  d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x80);  // version 8: a name of our own making
  d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string u = "urn:uuid:";
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) u += '-';
    u += kHex[d[i] >> 4];
    u += kHex[d[i] & 0xF];
  }
  return u;
}

Json Coding(std::string_view system, std::string_view code, std::string_view display) {
  Json c = Json::object();
  c["system"] = system;
  c["code"] = code;
  if (!display.empty()) c["display"] = display;
  return c;
}

Json Concept(const Code& code, const Lims& lims) {
  Json c = Json::object();
  c["coding"] = Json::array(
      {Coding(code.loinc ? kLoincSystem : std::string_view(lims.localCodeSystem), code.code, code.display)});
  c["text"] = code.display;
  return c;
}

Json Quantity(std::string_view decimal, bool percent) {
  Json q = Json::object();
  q["value"] = Number(decimal);
  if (percent) {
    q["unit"] = "%";
    q["system"] = kUcumSystem;
    q["code"] = "%";
  }
  return q;
}

Json OneIn(std::string_view n) {
  Json r = Json::object();
  r["numerator"] = Json::object({{"value", Number("1")}});
  r["denominator"] = Json::object({{"value", Number(n)}});
  return r;
}

Json Entry(const std::string& url, Json resource) {
  Json e = Json::object();
  e["fullUrl"] = url;
  e["resource"] = std::move(resource);
  return e;
}

Json Reference(const std::string& url) { return Json::object({{"reference", url}}); }
Json Display(std::string_view text) { return Json::object({{"display", text}}); }

class Builder {
 public:
  Builder(const SignedRun& run, const Lims& lims, std::string issued)
      : run_(run), lims_(lims), issued_(std::move(issued)) {}

  void Sample(const DeliverySample& sample) {
    CheckSampleTexts(run_, sample);
    Json subject;
    if (!sample.patientId.empty()) {
      subject = Json::object({{"identifier", Json::object({{"value", sample.patientId}})}});
    }

    const std::string specimenUrl = Uuid(run_, "Specimen", sample.name, "");
    Json specimen = Json::object();
    specimen["resourceType"] = "Specimen";
    specimen["identifier"] = Json::array(
        {Json::object({{"value", sample.specimenId.empty() ? sample.name : sample.specimenId}})});
    specimen["type"] = Json::object(
        {{"coding", Json::array({Coding("http://terminology.hl7.org/CodeSystem/v2-0487", "PLAS", "Plasma")})}});
    if (!subject.is_null()) specimen["subject"] = subject;
    if (!sample.collected.empty()) {
      specimen["collection"] = Json::object({{"collectedDateTime", sample.collected}});
    }
    Add(specimenUrl, std::move(specimen));

    Json results = Json::array();
    bool corrected = false;
    for (const DeliveryLine& l : sample.lines) {
      const std::string url = Uuid(run_, "Observation", sample.name, l.trisomy);
      Add(url, Observation(sample, l, subject, specimenUrl));
      results.push_back(Reference(url));
      targets_.push_back(url);
      corrected |= l.corrected;
    }

    const std::string reportUrl = Uuid(run_, "DiagnosticReport", sample.name, "");
    Json report = Json::object();
    report["resourceType"] = "DiagnosticReport";
    // The archive's run and the sample: what the laboratory finds the run by.
    report["identifier"] = Json::array({Json::object({{"value", std::to_string(run_.id) + "/" + sample.name}})});
    report["status"] = corrected ? "corrected" : "final";
    report["code"] = Concept(PanelCode(), lims_);
    if (!subject.is_null()) report["subject"] = subject;
    report["issued"] = issued_;
    report["performer"] = Json::array({Display(run_.signer)});
    report["specimen"] = Json::array({Reference(specimenUrl)});
    report["result"] = std::move(results);
    Add(reportUrl, std::move(report));
    targets_.insert(targets_.begin() + static_cast<std::ptrdiff_t>(reports_++), reportUrl);
  }

  Json Observation(const DeliverySample& sample, const DeliveryLine& l, const Json& subject,
                   const std::string& specimenUrl) {
    CheckLineTexts(run_, sample, l);
    const bool computed = l.status == "ok";
    Json o = Json::object();
    o["resourceType"] = "Observation";
    o["status"] = l.corrected ? "corrected" : "final";
    o["code"] = Concept(TrisomyCode(l.trisomy, lims_, Where(run_, sample.name)), lims_);
    if (!subject.is_null()) o["subject"] = subject;
    o["issued"] = issued_;
    o["performer"] = Json::array({Display(run_.signer)});
    if (computed) {
      o["valueQuantity"] = Quantity(PosteriorText(run_, sample, l), true);
    } else {
      Json reason = Json::object();
      reason["coding"] = Json::array(
          {Coding("http://terminology.hl7.org/CodeSystem/data-absent-reason", "error", "Error")});
      reason["text"] = l.status;
      o["dataAbsentReason"] = std::move(reason);
    }
    if (l.decision == "high-risk" || l.decision == "low-risk") {
      const bool high = l.decision == "high-risk";
      o["interpretation"] = Json::array({Json::object(
          {{"coding", Json::array({Coding("http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation",
                                          high ? "H" : "N", high ? "High" : "Normal")})},
           {"text", l.decision}})});
    }
    Json notes = Json::array();
    if (l.decision == "no-call" || l.decision == "repeat") {
      notes.push_back(Json::object({{"text", "Decision: " + l.decision}}));
    }
    if (!l.comment.empty()) notes.push_back(Json::object({{"text", "Reviewer's comment: " + l.comment}}));
    if (!notes.empty()) o["note"] = std::move(notes);
    o["specimen"] = Reference(specimenUrl);

    Json components = Json::array();
    const auto component = [&](Part part, const char* key, Json value) {
      Json c = Json::object();
      c["code"] = Concept(PartCode(part, lims_), lims_);
      c[key] = std::move(value);
      components.push_back(std::move(c));
    };
    if (const auto z = DecimalText(l.zScore)) component(Part::ZScore, "valueQuantity", Quantity(*z, false));
    const auto lower = DecimalText(l.ffLower), upper = DecimalText(l.ffUpper);
    if (lower && upper) {
      component(Part::FetalFraction, "valueRange",
                Json::object({{"low", Quantity(*lower, true)}, {"high", Quantity(*upper, true)}}));
    }
    if (const auto n = DecimalText(l.priorN)) component(Part::Prior, "valueRatio", OneIn(*n));
    if (computed) {
      if (const auto n = DecimalText(l.riskUsed1InN)) component(Part::RiskUsed, "valueRatio", OneIn(*n));
    }
    if (const auto cv = DecimalText(l.cv)) component(Part::Cv, "valueQuantity", Quantity(*cv, true));
    if (!l.flags.empty()) component(Part::Flags, "valueString", l.flags);
    if (!components.empty()) o["component"] = std::move(components);
    return o;
  }

  Json Provenance() {
    CheckUtf8(run_, {}, "the program", run_.program);
    Json p = Json::object();
    p["resourceType"] = "Provenance";
    Json targets = Json::array();
    for (const std::string& t : targets_) targets.push_back(Reference(t));
    p["target"] = std::move(targets);
    p["recorded"] = issued_;
    const auto agent = [](std::string_view type, std::string_view who) {
      return Json::object(
          {{"type", Json::object({{"coding", Json::array({Coding(
                                                  "http://terminology.hl7.org/CodeSystem/provenance-participant-type",
                                                  type, "")})}})},
           {"who", Display(who)}});
    };
    p["agent"] = Json::array({agent("assembler", run_.program.empty() ? "unknown program" : run_.program),
                              agent("verifier", run_.signer)});
    Json entities = Json::array();
    for (const DeliveredTable& t : run_.tables) {
      CheckUtf8(run_, {}, "a table's name", t.name);
      entities.push_back(Json::object(
          {{"role", "source"}, {"what", Display("table " + t.name + " SHA-256 " + t.sha256)}}));
    }
    if (!entities.empty()) p["entity"] = std::move(entities);
    Json signature = Json::object();
    signature["type"] = Json::array({Coding("urn:iso-astm:E1762-95:2013", "1.2.840.10065.1.12.1.5",
                                            "Verification Signature")});
    signature["when"] = issued_;
    signature["who"] = Display(run_.signer);
    signature["sigFormat"] = "text/plain";
    signature["data"] = Base64("run " + std::to_string(run_.id) + " signature " +
                               std::to_string(run_.signature) + " SHA-256 " + run_.digest);
    p["signature"] = Json::array({std::move(signature)});
    return p;
  }

  static std::string Base64(std::string_view bytes) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]),
                 c = static_cast<unsigned char>(bytes[i + 2]);
      out += k[a >> 2];
      out += k[((a & 3) << 4) | (b >> 4)];
      out += k[((b & 15) << 2) | (c >> 6)];
      out += k[c & 63];
    }
    if (i + 1 == bytes.size()) {
      const auto a = static_cast<unsigned char>(bytes[i]);
      out += k[a >> 2];
      out += k[(a & 3) << 4];
      out += "==";
    } else if (i + 2 == bytes.size()) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      out += k[a >> 2];
      out += k[((a & 3) << 4) | (b >> 4)];
      out += k[(b & 15) << 2];
      out += '=';
    }
    return out;
  }

  // The Bundle is written as it is made, its head first and each entry
  // once it is whole, so that only one resource at a time is held as a tree
  // and the text is never copied.
  void Head(const std::string& timestamp) {
    Json b = Json::object();
    b["resourceType"] = "Bundle";
    b["identifier"] = Json::object({{"system", "urn:ietf:rfc:3986"}, {"value", Uuid(run_, "Bundle", "", "")}});
    b["type"] = "collection";
    b["timestamp"] = timestamp;
    Write(b, out_, 0);
    out_.resize(out_.size() - 2);  // the object's "\n}": the entries come last
    out_ += ",\n  \"entry\": [\n";
  }

  std::string Finish() {
    Add(Uuid(run_, "Provenance", "", ""), Provenance());
    out_ += "\n  ]\n}\n";
    return std::move(out_);
  }

  void Add(const std::string& url, Json resource) {
    if (entries_++ > 0) out_ += ",\n";
    out_ += "    ";
    Write(Entry(url, std::move(resource)), out_, 2);
  }

 private:
  const SignedRun& run_;
  const Lims& lims_;
  std::string issued_;
  std::string out_;
  std::size_t entries_ = 0;
  std::vector<std::string> targets_;  // the reports first, then the observations
  std::size_t reports_ = 0;
};

}  // namespace

std::string FhirBundle(const SignedRun& run, const Lims& lims, std::string_view exportedAt) {
  const std::string timestamp = FhirInstant(exportedAt, "the time of the export");
  const std::string issued = FhirInstant(run.signedAt, Where(run) + ": the time of sign-off");
  CheckRunDeliverable(run);
  Builder b(run, lims, issued);
  b.Head(timestamp);
  for (const DeliverySample& s : run.samples) b.Sample(s);
  return b.Finish();
}

}  // namespace nipt::delivery
