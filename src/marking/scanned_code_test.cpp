/*
 * Checks the ScannedCode helpers that need no classification: kind names in number order,
 * is_marking() for every non-Plain format, and code_type() on a Tail44 raw too short for its
 * group.
 */
#include "marking/scanned_code.hpp"

#include <gtest/gtest.h>

namespace marking {
namespace {

TEST(ScannedCode, KindNamesFollowTheNumbers) {
  const char* names[] = {"unknown", "ean8", "ean13", "itf14", "gs1", "gs1m", "kmk", "fur", "egais2", "egais3"};
  // Casting 0 to 9 covers every enumerator, so a mismatch between the name table and the enum
  // shows up here.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(kind_name(static_cast<CodeKind>(i)), names[i]);
}

TEST(ScannedCode, MarkingMeansAnyFormatButPlain) {
  ScannedCode code;
  EXPECT_FALSE(code.is_marking());
  for (auto format : {MarkingFormat::Short, MarkingFormat::Tail88, MarkingFormat::Tail44, MarkingFormat::Tail4}) {
    code.format = format;
    EXPECT_TRUE(code.is_marking());
  }
}

TEST(ScannedCode, Tail44ShorterThanItsGroupIsType4) {
  ScannedCode code;
  code.format = MarkingFormat::Tail44;
  code.raw.assign(40, 'A');
  code.ai92_start = 10;  // the group would need bytes up to 56
  EXPECT_EQ(code.code_type(), 4);
}

}  // namespace
}  // namespace marking
