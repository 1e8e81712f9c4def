#include "delivery/hl7_message.h"

#include <algorithm>
#include <vector>

#include "core/quote.h"
#include "delivery/codes.h"

namespace nipt::delivery {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A segment built field by field; each text is escaped as it is added.
class Segment {
 public:
  explicit Segment(std::string_view name) : text_(name) {}
  // Field n (1-based) as given: components already joined by "^".
  Segment& Raw(std::size_t n, std::string_view value) {
    fields_.resize(std::max(fields_.size(), n));
    fields_[n - 1] = std::string(value);
    return *this;
  }
  Segment& Text(std::size_t n, std::string_view value) { return Raw(n, Hl7Escape(value)); }
  void AppendTo(std::string& out) const {
    out += text_;
    std::size_t n = fields_.size();
    while (n > 0 && fields_[n - 1].empty()) --n;
    for (std::size_t i = 0; i < n; ++i) {
      out += '|';
      out += fields_[i];
    }
    out += '\r';
  }

 private:
  std::string text_;
  std::vector<std::string> fields_;
};

std::string CodedElement(const Code& c) {
  return Hl7Escape(c.code) + "^" + Hl7Escape(c.display) + "^" + (c.loinc ? "LN" : "L");
}

const std::string kPercent = "%^percent^UCUM";

struct Observer {
  std::string status, signer, time;
};

class Builder {
 public:
  Builder(const SignedRun& run, const Lims& lims) : run_(run), lims_(lims) {}

  void Obx(std::string_view type, const Code& code, std::size_t sub, std::string_view value,
           std::string_view units, std::string_view flag, const Observer& o) {
    Segment s("OBX");
    s.Raw(1, std::to_string(++obx_))
        .Raw(2, type)
        .Raw(3, CodedElement(code))
        .Raw(4, std::to_string(sub))
        .Raw(5, value)
        .Raw(6, units)
        .Raw(8, flag)
        .Raw(11, o.status)
        .Text(16, o.signer)
        .Raw(19, o.time);
    s.AppendTo(out_);
  }
  void Nte(std::string_view text) {
    Segment s("NTE");
    s.Raw(1, std::to_string(++nte_)).Raw(2, "L").Text(3, text);
    s.AppendTo(out_);
  }

  void Sample(const DeliverySample& sample, std::size_t ordinal, const std::string& now,
              const std::string& signedAt) {
    obx_ = 0;
    CheckSampleTexts(run_, sample);
    const std::string specimen = sample.specimenId.empty() ? sample.name : sample.specimenId;
    bool anyCorrected = false;
    for (const DeliveryLine& l : sample.lines) anyCorrected |= l.corrected;

    Segment msh("MSH");
    msh.Raw(1, "^~\\&")
        .Text(2, lims_.sendingApplication)
        .Text(3, lims_.sendingFacility)
        .Text(4, lims_.receivingApplication)
        .Text(5, lims_.receivingFacility)
        .Raw(6, now)
        .Raw(8, "ORU^R01^ORU_R01")
        .Text(9, std::to_string(run_.id) + "." + std::to_string(run_.signature) + "." +
                     std::to_string(ordinal))
        .Text(10, lims_.processingId)
        .Raw(11, "2.5.1")
        .Raw(17, "UNICODE UTF-8");
    msh.AppendTo(out_);  // MSH-1 is the "|" after the name: field n here is MSH-(n+1)

    Segment pid("PID");
    pid.Raw(1, "1").Text(3, sample.patientId);
    pid.AppendTo(out_);

    Segment orc("ORC");
    orc.Raw(1, "RE").Text(3, specimen).Raw(5, "CM");
    orc.AppendTo(out_);

    Segment obr("OBR");
    obr.Raw(1, "1")
        .Text(3, specimen)
        .Raw(4, CodedElement(PanelCode()))
        .Raw(7, Hl7Date(sample.collected))
        .Raw(22, signedAt)
        .Raw(25, anyCorrected ? "C" : "F")
        .Text(32, run_.signer);
    obr.AppendTo(out_);
    nte_ = 0;
    Nte("Sample " + sample.name + ", run " + std::to_string(run_.id) +
        (run_.name.empty() ? "" : " (" + run_.name + ")"));

    std::size_t sub = 0;
    for (const DeliveryLine& l : sample.lines) Line(sample, l, ++sub, signedAt);

    Segment spm("SPM");
    spm.Raw(1, "1").Text(2, specimen).Raw(4, "PLAS^Plasma^HL70487").Raw(17, Hl7Date(sample.collected));
    spm.AppendTo(out_);
  }

  void Line(const DeliverySample& sample, const DeliveryLine& l, std::size_t sub,
            const std::string& signedAt) {
    CheckLineTexts(run_, sample, l);
    const Code code = TrisomyCode(l.trisomy, lims_, Where(run_, sample.name));
    const bool computed = l.status == "ok";
    const Observer o{l.corrected ? "C" : "F", run_.signer, signedAt};
    const std::string flag = l.decision == "high-risk" ? "H" : l.decision == "low-risk" ? "N" : "";

    const std::string posterior = computed ? PosteriorText(run_, sample, l) : "";
    Obx("NM", code, sub, posterior, kPercent, flag, o);
    nte_ = 0;
    if (l.decision == "no-call" || l.decision == "repeat") Nte("Decision: " + l.decision);
    if (!computed) Nte("Not computed: " + l.status);
    if (!l.flags.empty()) Nte("Flags: " + l.flags);
    if (!l.comment.empty()) Nte("Reviewer's comment: " + l.comment);

    const auto lower = DecimalText(l.ffLower), upper = DecimalText(l.ffUpper);
    if (lower && upper) {
      Obx("SN", PartCode(Part::FetalFraction, lims_), sub, "^" + *lower + "^-^" + *upper, kPercent,
          "", o);
    }
    if (const auto z = DecimalText(l.zScore)) Obx("NM", PartCode(Part::ZScore, lims_), sub, *z, "", "", o);
    if (const auto n = DecimalText(l.priorN)) {
      Obx("SN", PartCode(Part::Prior, lims_), sub, "^1^:^" + *n, "", "", o);
    }
    if (computed) {
      if (const auto n = DecimalText(l.riskUsed1InN)) {
        Obx("SN", PartCode(Part::RiskUsed, lims_), sub, "^1^:^" + *n, "", "", o);
      }
    }
    if (const auto cv = DecimalText(l.cv)) Obx("NM", PartCode(Part::Cv, lims_), sub, *cv, kPercent, "", o);
  }

  std::string Take() { return std::move(out_); }

 private:
  const SignedRun& run_;
  const Lims& lims_;
  std::string out_;
  std::size_t obx_ = 0, nte_ = 0;
};

}  // namespace

std::string Hl7Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '|': out += "\\F\\"; break;
      case '^': out += "\\S\\"; break;
      case '~': out += "\\R\\"; break;
      case '\\': out += "\\E\\"; break;
      case '&': out += "\\T\\"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\X";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
          out += '\\';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Hl7Messages(const SignedRun& run, const Lims& lims, std::string_view exportedAt) {
  const std::string now = Hl7Time(exportedAt, "the time of the export");
  const std::string signedAt = Hl7Time(run.signedAt, Where(run) + ": the time of sign-off");
  CheckRunDeliverable(run);
  CheckUtf8(run, {}, "the run's name", run.name);
  Builder b(run, lims);
  std::size_t ordinal = 0;
  for (const DeliverySample& s : run.samples) b.Sample(s, ++ordinal, now, signedAt);
  return b.Take();
}

}  // namespace nipt::delivery
