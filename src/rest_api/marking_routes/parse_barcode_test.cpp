// The barcode classification of POST /Marking/parseBarcode, byte for byte: the separator
// substitution, the trimming, the keyboard-layout repair and the fallback record.

#include "rest_api/marking_routes/parse_barcode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rest_api::marking_routes::detail_parse_barcode_test {

// Checks parse_barcode_reply against exact reply strings. Each Case pairs a request body with the
// whole envelope expected back, and one loop runs every row under a trace label. The rows fix what
// the reply shows: blanks around the text are cut, "]" is read as the group separator, text typed
// under the Russian layout is mapped back to the Latin keys, and text that fits no barcode type
// comes back as "unknown" with at most 32 characters.
const std::string kNull = R"({"status":"ok","response":null})";

// value_json is pasted in unquoted, so callers pass a ready JSON value: described("ean8",
// R"("96385074")", false) gives
// {"status":"ok","response":{"type":"ean8","value":"96385074","isMarking":false}}.
std::string described(const std::string& type, const std::string& value_json, bool marking) {
  return R"({"status":"ok","response":{"type":")" + type + R"(","value":)" + value_json + R"(,"isMarking":)" +
         (marking ? "true" : "false") + "}}";
}

// Fourteen digits, used both as the GTIN after application identifier 01 and, on its own, as the
// ITF-14 row's body.
const std::string kGtin = "04606203098187";
// A GS1 DataMatrix code with a tail of 88 characters, "]" standing for the group separator.
const std::string kTail88 = "01" + kGtin + "21" + "5f&'Ax(*+,-./" + "]91EE06]92" + std::string(44, 'Q') +
                            std::string(44, 'w');

// One table row; what serves only as the trace label.
struct Case {
  const char* what;
  std::string body;
  std::string reply;
};

TEST(ParseBarcode, ClassifiesTheTrimmedRepairedText) {
  // kTail88 with its keys pressed while the host is set to the Russian layout.
  std::string russian_tail88 = "01" + kGtin + "21" + "5а?эФч(*+б-ю." + "]91УУ06]92";
  // Each Cyrillic letter takes two bytes in UTF-8, so the run is built by appending a string 44
  // times; the std::string(count, char) constructor could not hold such a letter.
  for (int i = 0; i < 44; ++i) russian_tail88 += "Й";
  for (int i = 0; i < 44; ++i) russian_tail88 += "ц";
  // 3 + 27 + 60 + 60 = 150 characters, the length the "excise mark of 150" row relies on; its
  // expected value is the first 14 of them.
  const std::string excise150 = "22N" + std::string(27, '7') + std::string(60, 'Z') + std::string(60, '0');
  // 8 + 23 + 37 = 68 characters; the expected value is the 23 characters that start at offset 8.
  const std::string excise68 = "12345678" + std::string(23, 'K') + std::string(37, '9');
  const std::vector<Case> cases = {
      {"empty", "", kNull},
      {"blanks and line breaks", " \r\n\t \n", kNull},
      {"Unicode blanks", "\u00A0\u3000\u2028\u0085", kNull},
      {"EAN-13 in spaces and CRLF", "  4601234567893\r\n", described("ean13", R"("4601234567893")", false)},
      {"EAN-8", "96385074", described("ean8", R"("96385074")", false)},
      {"ITF-14", "04606203098187", described("itf14", R"("04606203098187")", false)},
      {"a bad check digit is no product code", "4601234567894", described("unknown", R"("4601234567894")", false)},
      {"GS1 DataMatrix, every ] a separator", kTail88,
       described("gs1m", "\"01" + kGtin + "215f&'Ax(*+,-./\"", true)},
      {"the same code typed under the Russian layout", russian_tail88,
       described("gs1m", "\"01" + kGtin + "215f&'Ax(*+,-./\"", true)},
      {"short code", kGtin + "ABC1234AAAAbbbb", described("kmk", "\"01" + kGtin + "21ABC1234\"", true)},
      {"short code typed under the Russian layout", kGtin + "ФИС1234ФФФФииии",
       described("kmk", "\"01" + kGtin + "21ABC1234\"", true)},
      {"GS1 string ended by ]", "01" + kGtin + "21SERIAL]", described("gs1", "\"01" + kGtin + "21SERIAL\"", false)},
      {"ф. becomes a/", "01" + kGtin + "21ф.]", described("gs1", "\"01" + kGtin + "21a/\"", false)},
      {"ЙЦУКЕН becomes QWERTY", "01" + kGtin + "21ЙЦУКЕН]", described("gs1", "\"01" + kGtin + "21QWERTY\"", false)},
      {"an ASCII text keeps its full stop", "01" + kGtin + "21a.]", described("gs1", "\"01" + kGtin + "21a.\"", false)},
      {"excise mark of 150", excise150, described("egais3", "\"" + excise150.substr(0, 14) + "\"", false)},
      {"excise mark of 68", excise68, described("egais2", "\"" + std::string(23, 'K') + "\"", false)},
      {"] stays a separator in the fallback", "]a]", described("unknown", R"("\u001da\u001d")", false)},
      {"a Greek letter: the unconverted text, without what the code page lacks", "01" + kGtin + "21ф.α]",
       described("unknown", "\"01" + kGtin + "21ф.\\u001d\"", false)},
      {"the fallback keeps 32 characters", std::string(40, 'x'), described("unknown", "\"" + std::string(32, 'x') + "\"", false)},
      {"blanks inside stay", " a b ", described("unknown", R"("a b")", false)},
      {"only characters the code page lacks", "αβ", described("unknown", R"("")", false)},
  };
  for (const auto& c : cases) {
    // The trace names the failing row, since one test body runs them all.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_barcode_reply(c.body), c.reply);
  }
}

}  // namespace rest_api::marking_routes::detail_parse_barcode_test
