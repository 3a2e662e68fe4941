// What the fake host shows of a parameter after a call: the variants are written byte by byte at
// the host's offsets, as the add-in leaves them, and the shown text is compared.
#include "fake_1c_host/fake_1c_host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake_1c_host {
namespace {

Variant empty() { return Variant(); }

Variant i4(std::int32_t number) {
  Variant value;
  value.set_tag(tag::kI4);
  value.set_i4(number);
  return value;
}

Variant r8(double number) {
  Variant value;
  value.set_tag(tag::kR8);
  value.set_r8(number);
  return value;
}

Variant boolean(bool flag) {
  Variant value;
  value.set_tag(tag::kBool);
  value.set_boolean(flag);
  return value;
}

// Texts the variants point into; they live for the whole test program.
const std::u16string kDevice = u"ORMIX_KKT_0";
const std::u16string kXml = u"<r/>";
const std::string kNarrow = "ab";

Variant wide(const std::u16string& units) {
  Variant value;
  value.set_tag(tag::kPwstr);
  value.set_string(units.data(), static_cast<std::uint32_t>(units.size()));
  return value;
}

Variant wide_empty() {
  Variant value;
  value.set_tag(tag::kPwstr);
  return value;
}

Variant narrow(const std::string& bytes) {
  Variant value;
  value.set_tag(tag::kPstr);
  value.set_string(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return value;
}

struct Case {
  std::string_view what;
  Variant passed;
  Variant after;
  std::optional<std::string> shown;
};

TEST(FakeHost, ShowsTextsAndTheNumbersAndBooleansAMethodWrote) {
  const std::vector<Case> cases = {
      {"a text input handed back", wide(kDevice), wide(kDevice), "ORMIX_KKT_0"},
      {"a text output", empty(), wide(kXml), "<r/>"},
      {"a narrow text output", empty(), narrow(kNarrow), "ab"},
      {"an empty text output", empty(), wide_empty(), std::nullopt},
      {"an output left empty", empty(), empty(), std::nullopt},
      {"a number output (a line length)", empty(), i4(32), "32"},
      {"a number output of 0 (a request status)", empty(), i4(0), "0"},
      {"a negative number output", empty(), i4(-1), "-1"},
      {"a number input rewritten", i4(5), i4(7), "7"},
      {"a fractional output", empty(), r8(1.5), "1.5"},
      {"a fractional output in its shortest form", empty(), r8(0.1), "0.1"},
      {"a Boolean output true", empty(), boolean(true), "true"},
      {"a Boolean output false", empty(), boolean(false), "false"},
      {"a Boolean input rewritten", boolean(false), boolean(true), "true"},
      {"a number input left alone (an operation type)", i4(1), i4(1), std::nullopt},
      {"a fractional input left alone (an amount)", r8(10.5), r8(10.5), std::nullopt},
      {"a Boolean input left alone (a check's 'electronically')", boolean(false), boolean(false), std::nullopt},
      {"a number input replaced by an empty text", i4(3), wide_empty(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_value(c.passed, c.after), c.shown) << c.what;
}

// What one field of a host line passes: the variant's tag and value read back at the host's
// offsets, or the field refused (no parameter added) when a number does not read whole.
TEST(FakeHost, ReadsTheFieldsOfACallLine) {
  struct FieldCase {
    std::string_view field;
    std::uint16_t tag = 0;
    std::string value;  // a text, or the number or Boolean as shown_value writes it
    bool refused = false;
  };
  const std::vector<FieldCase> cases = {
      {"s:$device", tag::kPwstr, "ORMIX_KKT_3"},
      {"s:<r id=\"$device\"/>$device", tag::kPwstr, "<r id=\"ORMIX_KKT_3\"/>ORMIX_KKT_3"},
      {"s:Иванов", tag::kPwstr, "Иванов"},
      {"s:", tag::kPwstr, ""},
      {"b:true", tag::kBool, "true"},
      {"b:false", tag::kBool, "false"},
      {"i:32", tag::kI4, "32"},
      {"i:-1", tag::kI4, "-1"},
      {"i:2147483647", tag::kI4, "2147483647"},
      {"d:10.5", tag::kR8, "10.5"},
      {"d:-0.01", tag::kR8, "-0.01"},
      {"e", tag::kEmpty, ""},
      {"b:yes", tag::kEmpty, ""},
      {"i:abc", 0, "", true},
      {"i:", 0, "", true},
      {"i:5x", 0, "", true},
      {"i:1.5", 0, "", true},
      {"i:2147483648", 0, "", true},
      {"d:two", 0, "", true},
      {"d:1.5.2", 0, "", true},
      {"d:", 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    Params params;
    const auto added = add_field(params, c.field, "ORMIX_KKT_3");
    if (c.refused) {
      ASSERT_FALSE(added);
      EXPECT_NE(added.error().find(std::string(c.field)), std::string::npos) << added.error();
      EXPECT_EQ(params.size(), 0);
      continue;
    }
    ASSERT_TRUE(added) << added.error();
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params[0].tag(), c.tag);
    if (c.tag == tag::kPwstr) {
      EXPECT_EQ(text_of(params[0]), c.value);
    } else if (c.tag != tag::kEmpty) {
      EXPECT_EQ(shown_value(empty(), params[0]), c.value);
    }
  }
}

}  // namespace
}  // namespace fake_1c_host
