// The batch's window starts every sample from the start-up texts, whatever
// the one before typed or was shown, and a write is a change only against
// the text the field holds now.

#include "replay/replay_window.h"

#include <string>

#include <gtest/gtest.h>

namespace nipt::replay {
namespace {

constexpr Field kAllFields[] = {Field::Edit1,  Field::Edit2,  Field::Edit3, Field::Edit4, Field::Edit5,
                                Field::Edit6,  Field::Edit7,  Field::Edit8, Field::Edit9, Field::Edit10,
                                Field::Edit11, Field::Edit12, Field::Edit13};

TEST(ReplayWindow, EveryFieldReadsItsInitialTextAfterReset) {
  ReplayWindow window;
  for (Field f : kAllFields) EXPECT_EQ(window.Text(f), InitialText(f));
  // One sample types into some fields and Compute writes others; the next
  // types into fewer and reads the rest.
  for (Field f : {Field::Edit4, Field::Edit1, Field::Edit3, Field::Edit11}) window.Set(f, "7");
  const std::string typed = "0.512";
  for (Field f : {Field::Edit10, Field::Edit2, Field::Edit6}) window.Type(f, typed);
  EXPECT_EQ(window.ReadField(Field::Edit10), typed);
  for (Field f : {Field::Edit5, Field::Edit12, Field::Edit13}) window.WriteField(f, "9.0000");
  window.Reset();
  window.Set(Field::Edit4, "1.5");
  window.Reset();
  for (Field f : kAllFields) {
    EXPECT_EQ(window.Text(f), InitialText(f)) << static_cast<int>(f);
    EXPECT_EQ(window.ReadField(f), InitialText(f)) << static_cast<int>(f);
  }
}

TEST(ReplayWindow, WriteAfterResetComparesWithTheInitialText) {
  ReplayWindow window;
  window.Set(Field::Edit6, "5000");
  window.Reset();
  // Edit6 holds "200" again: writing it is no change, so not "manual".
  window.WriteField(Field::Edit6, std::string(InitialText(Field::Edit6)));
  EXPECT_EQ(window.Label11Caption(), kLabel11InitialCaption);
  window.WriteField(Field::Edit6, "5000");
  EXPECT_EQ(window.Label11Caption(), "manual");
  EXPECT_EQ(window.Text(Field::Edit6), "5000");
  window.Reset();
  EXPECT_EQ(window.Label11Caption(), kLabel11InitialCaption);
  window.WriteField(Field::Edit6, "5000");
  EXPECT_EQ(window.Label11Caption(), "manual");
}

TEST(ReplayWindow, FaultyTextIsTheFieldsTextAfterReset) {
  ReplayWindow window;
  window.Set(Field::Edit10, "0,5");
  window.ReportFaultyField(Field::Edit10);
  EXPECT_EQ(window.FaultyText(), "0,5");
  window.Reset();
  EXPECT_FALSE(window.FaultyField());
  window.ReportFaultyField(Field::Edit10);
  EXPECT_EQ(window.FaultyText(), InitialText(Field::Edit10));
  // Only the first field at fault is kept.
  window.Set(Field::Edit2, "x");
  window.ReportFaultyField(Field::Edit2);
  EXPECT_EQ(window.FaultyField(), Field::Edit10);
}

}  // namespace
}  // namespace nipt::replay
