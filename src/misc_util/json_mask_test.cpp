/*
 * Checks json_mask against a table of inputs and their exact expected log forms, then checks that
 * each masked JSON output reads back as JSON whose hidden spans are exactly kHiddenValue. The
 * table covers both outcomes: masked JSON texts, and the "<N bytes>" form given to anything that
 * is not one JSON value. Other tests pass their own key lists and check that deep nesting is read
 * without recursion.
 */
#include "misc_util/json_mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace misc_util::json_mask::detail_json_mask_test {

// One table row: `what` labels failures through SCOPED_TRACE, and `output` is the whole expected
// result of mask(input) with the default customer keys.
struct Case {
  const char* what;
  std::string input;
  std::string output;
};

// Built once, on the first call, and shared by both table tests. For non-JSON rows N counts bytes,
// not letters: in "a bare word", {"buyerInn": is 12 bytes, Иванов is 6 two-byte letters (12
// bytes), and } is 1, so 25.
const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"FFD 1.05 receipt: the buyer's texts, the rest kept",
       R"({"document":{"receipt":{"buyer":"Иванов И.И.","buyerInn":"7707083893","userInn":"7700000000",)"
       R"("buyerPhoneOrEmail":"a@b.example","totalSum":100}},"rrn":"R-1"})",
       R"({"document":{"receipt":{"buyer":"****","buyerInn":"****","userInn":"7700000000",)"
       R"("buyerPhoneOrEmail":"****","totalSum":100}},"rrn":"R-1"})"},
      {"FFD 1.2 buyer object hidden whole, document data included",
       R"({"receipt":{"buyer":{"buyer":"Петров","buyerInn":"500100732259","document":"4510 123456",)"
       R"("buyerBirthday":"01.02.1980","buyerAddress":"Москва"},"code":3}})",
       R"({"receipt":{"buyer":"****","code":3}})"},
      {"the keys alone, as in the buyer object's own members",
       R"({"buyerBirthday":"01.02.1980","buyerAddress":"Москва","citizenship":"643"})",
       R"({"buyerBirthday":"****","buyerAddress":"****","citizenship":"643"})"},
      {"blanks around the value kept, the value replaced",
       "{ \"buyerInn\" :\r\n\t\"7707083893\" , \"x\" : 1 }", "{ \"buyerInn\" :\r\n\t\"****\" , \"x\" : 1 }"},
      {"any value kind: number, null, array, empty object",
       R"([{"buyerInn":7707083893},{"buyer":null},{"buyer":["a",{"b":[]}]},{"buyer":{}}])",
       R"([{"buyerInn":"****"},{"buyer":"****"},{"buyer":"****"},{"buyer":"****"}])"},
      {"inside arrays at depth", R"({"documents":[{"receipt":{"items":[{"name":"x"}],"buyerInn":"1"}},[[{"buyer":"2"}]]]})",
       R"({"documents":[{"receipt":{"items":[{"name":"x"}],"buyerInn":"****"}},[[{"buyer":"****"}]]]})"},
      {"an escaped key is the key it spells", R"({"buyer\u0049nn":"7707083893","\u0062uyer":"Иванов"})",
       R"({"buyer\u0049nn":"****","\u0062uyer":"****"})"},
      {"a key given twice: both values hidden", R"({"buyerInn":"1","buyerInn":"2"})",
       R"({"buyerInn":"****","buyerInn":"****"})"},
      {"keys compared whole and with their case", R"({"Buyer":"a","buyerinn":"b","buyerInnX":"c","xbuyer":"d"})",
       R"({"Buyer":"a","buyerinn":"b","buyerInnX":"c","xbuyer":"d"})"},
      {"the key's name as a value is no key", R"({"name":"buyerInn","list":["buyer","7707083893"]})",
       R"({"name":"buyerInn","list":["buyer","7707083893"]})"},
      {"a string value holding escaped quotes and a brace",
       R"({"buyer":"ООО \"Ромашка\" }{","after":"\\"})", R"({"buyer":"****","after":"\\"})"},
      {"a top-level scalar", "  \"7707083893\"\n", "  \"7707083893\"\n"},
      {"a reply envelope of the search",
       R"({"status":"ok","response":{"docsTotal":1,"documents":[{"buyerPhoneOrEmail":"+79990001122","code":3}]}})",
       R"({"status":"ok","response":{"docsTotal":1,"documents":[{"buyerPhoneOrEmail":"****","code":3}]}})"},
      // Not JSON: the length only.
      {"empty text", "", "<0 bytes>"},
      {"blanks only", " \r\n", "<3 bytes>"},
      {"an access code", "1234x", "<5 bytes>"},
      {"truncated object", R"({"buyerInn":"7707083893")", "<24 bytes>"},
      {"text after the value", R"({"buyerInn":"7707083893"} x)", "<27 bytes>"},
      {"two values", R"({} {"buyerInn":"7707083893"})", "<28 bytes>"},
      {"trailing comma", R"({"buyerInn":"7707083893",})", "<26 bytes>"},
      {"single quotes", R"({'buyerInn':'7707083893'})", "<25 bytes>"},
      {"a bare word", R"({"buyerInn":Иванов})", "<25 bytes>"},
      {"a raw line break inside a string", "{\"buyer\":\"Ива\nнов\"}", "<25 bytes>"},
      {"a bad escape", R"({"buyer":"\x41"})", "<16 bytes>"},
      {"a short unicode escape", R"({"buyer":"\u41"})", "<16 bytes>"},
      {"leading zero", R"({"buyerInn":0770})", "<17 bytes>"},
      {"a point without digits", R"({"n":1.,"buyerInn":"1"})", "<23 bytes>"},
      {"invalid UTF-8 inside a string", "{\"buyer\":\"\xC8\xE2\xE0\xED\"}", "<16 bytes>"},
      {"unclosed nesting", "[[[[[[", "<6 bytes>"},
      {"a closing bracket of the other kind", R"({"buyer":[1}})", "<13 bytes>"},
  };
  return list;
}

TEST(JsonMask, HidesTheBuyerAndShowsOnlyTheLengthOfWhatIsNotJson) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mask(c.input), c.output);
  }
}

// Masking each row's output again must give spans that cover exactly "****" with its quotes, so a
// mask() result is still valid JSON.
TEST(JsonMask, TheMaskedTextIsStillJsonWithTheHiddenValuesInPlace) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    const auto spans = hidden_values(c.output);
    // Every expected output is non-empty, so front() can be read, and only the byte-count form
    // starts with '<'; every JSON output here starts with '{', '[' or a blank.
    ASSERT_EQ(spans.has_value(), c.output.front() != '<');
    if (!spans) continue;
    for (const auto& span : *spans) EXPECT_EQ(c.output.substr(span.begin, span.end - span.begin), kHiddenValue);
  }
}

// Keys are any span of names; an empty span matches no key, so a JSON text comes back unchanged
// and not as its byte count.
TEST(JsonMask, OtherKeysForOtherTexts) {
  const std::string_view cashier_secrets[] = {"phone", "inn"};
  EXPECT_EQ(mask(R"({"status":"ok","response":{"id":2,"phone":"+79990001122","inn":"500100732259","login":"k"}})",
                 cashier_secrets),
            R"({"status":"ok","response":{"id":2,"phone":"****","inn":"****","login":"k"}})");
  // Null values are hidden as well: the log does not tell whether a cashier has a phone.
  EXPECT_EQ(mask(R"({"phone":null,"inn":null})", cashier_secrets), R"({"phone":"****","inn":"****"})");
  // No keys: the JSON text unchanged.
  EXPECT_EQ(mask(R"({"buyer":"x"})", {}), R"({"buyer":"x"})");
}

TEST(JsonMask, DeepNestingIsReadWithoutRecursion) {
  // 200'000 levels would overflow the call stack of a recursive reader; the Scanner keeps one
  // character per open container in its own stack instead.
  const std::size_t depth = 200'000;
  std::string text(depth, '[');
  text += R"({"buyerInn":"7707083893"})";
  text.append(depth, ']');
  const auto masked = mask(text);
  // The hidden value "7707083893" with its quotes is 12 bytes and "****" with quotes is 6, so the
  // output is exactly 6 bytes shorter than the input.
  EXPECT_EQ(masked.size(), text.size() - 12 + 6);
  // The digits must appear nowhere in the output, which shows the innermost object was reached and
  // masked. The check after this one drops the last ']', which leaves the text unbalanced, so only
  // its length is logged.
  EXPECT_EQ(masked.find("7707083893"), std::string::npos);
  // One bracket short: not JSON.
  EXPECT_EQ(mask(std::string_view(text).substr(0, text.size() - 1)), "<" + std::to_string(text.size() - 1) + " bytes>");
}

}  // namespace misc_util::json_mask::detail_json_mask_test
