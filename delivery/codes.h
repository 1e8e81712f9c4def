#pragma once
// The codes a delivery names, and the texts both formats share: numbers as
// the run wrote them, times in each format's form, identifiers.

#include <optional>
#include <string>
#include <string_view>

#include "delivery/signed_run.h"

namespace nipt::delivery {

inline constexpr std::string_view kLoincSystem = "http://loinc.org";
inline constexpr std::string_view kUcumSystem = "http://unitsofmeasure.org";

struct Code {
  std::string code, display;
  bool loinc = false;  // else the laboratory's own, from [lims]
};

// LOINC's terms for the cell-free DNA screen. Sources (looked up 2026-12-24):
//   73967-2 "Noninvasive prenatal fetal aneuploidy panel - Plasma cell-free
//           DNA", an order panel: the LOINC term pages of findacode.com
//           (loinc/73967-2) and healthassure.in (codes/loinc-73967-2).
//   73970-6 "Fetal Trisomy 21 risk [Likelihood] based on Plasma cell-free DNA
//           by Dosage of chromosome-specific cfDNA": findacode.com
//           (loinc/73970-6).
//   73969-8 the same for trisomy 13: loinc.org/73969-8.
// No term of the same series for trisomy 18 could be confirmed; its code is
// the laboratory's own ([lims] code_T18), sent as a local code.
Code PanelCode();
// ExportError "<where>: no trisomy ..." for a text other than T21, T18, T13
// (a line of the TSV form with a typed prior has none).
Code TrisomyCode(std::string_view trisomy, const Lims& lims, std::string_view where);

// The laboratory's codes for the other results of a line.
enum class Part { FetalFraction, ZScore, Prior, RiskUsed, Cv, Flags };
Code PartCode(Part part, const Lims& lims);

// A number as the run wrote it, without the blanks of a fixed width, when it
// is a plain decimal (a sign, digits, at most one "."); else nothing.
std::optional<std::string> DecimalText(std::string_view text);
// The same decimal in JSON's grammar, changed only in form: "+", leading
// zeros and a "." without digits on one side go ("+07." -> "7", ".5" ->
// "0.5", "-0" stays); never through a binary number.
std::string JsonNumberText(std::string_view decimal);

// ISO 8601 "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)" as HL7 writes a time,
// "YYYYMMDDHHMMSS+HHMM"; ExportError naming what for a text of other form.
std::string Hl7Time(std::string_view iso, std::string_view what);
// The same time, checked, as FHIR's instant ("Z" or "+HH:MM").
std::string FhirInstant(std::string_view iso, std::string_view what);
// "YYYY-MM-DD" -> "YYYYMMDD".
std::string Hl7Date(std::string_view date);

// Whether text is well-formed UTF-8.
bool IsUtf8(std::string_view text);
// ExportError "run N sample 'S': <what> is not UTF-8" unless text is.
void CheckUtf8(const SignedRun& run, std::string_view sample, std::string_view what,
               std::string_view text);

// "run 12", "run 12 sample 'S01'" and "... T21" for messages.
std::string Where(const SignedRun& run, std::string_view sample = {},
                  std::string_view trisomy = {});

// What both formats need of a signed run before they write a byte of it,
// each an ExportError naming its place: a signer, in UTF-8, and lines;
// a sample's name and identifiers in UTF-8; a line's status, flags and
// comment in UTF-8.
void CheckRunDeliverable(const SignedRun& run);
void CheckSampleTexts(const SignedRun& run, const DeliverySample& sample);
void CheckLineTexts(const SignedRun& run, const DeliverySample& sample, const DeliveryLine& line);
// The posterior of a computed line as DecimalText gives it; ExportError
// "<where>: posterior_p '...' is not a number" for one that is not.
std::string PosteriorText(const SignedRun& run, const DeliverySample& sample, const DeliveryLine& line);

}  // namespace nipt::delivery
