// The print markup parser: lines and their settings, tokens with columns in characters, and each
// markup fault with its row, column and text.

#include "printer/parser.hpp"

#include <gtest/gtest.h>

namespace printer::parser {
namespace {

using Kind = MarkupToken::Kind;

// Sets only the left text and the right part. Every other field keeps PrintLine's defaults, which
// the cases compare against whole lines.
PrintLine plain(std::string text, std::string right = {}) {
  PrintLine line;
  line.text = std::move(text);
  line.right = std::move(right);
  return line;
}

// Overwrites all five settings at once, so an argument a case leaves out asserts that setting is
// off or absent, not merely unchecked.
PrintLine with(PrintLine line, Alignment alignment, bool bold = false, bool double_height = false,
               bool double_width = false, std::optional<BarcodeType> barcode = std::nullopt) {
  line.alignment = alignment;
  line.bold = bold;
  line.double_height = double_height;
  line.double_width = double_width;
  line.barcode = barcode;
  return line;
}

// Each text must give exactly one line. On barcode lines B, H and W are dropped (the EAN13 and
// EAN8 cases expect all three false), and the letters may come in any order ("C[CODE39]>" still
// aligns right). "~B~" alone gives a bold empty line, and "abc~>~" gives an empty right part
// rather than none.
TEST(Parse, LinesAndTheirSettings) {
  struct Case {
    std::string text;
    PrintLine expected;
  };
  const Case cases[] = {
      {"just text", plain("just text")},
      {"~~5~~", plain("~5~")},
      {"a~~~~b", plain("a~~b")},
      {"~B~", with(plain(""), Alignment::LEFT, true)},
      {"~|~Привет", with(plain("Привет"), Alignment::CENTER)},
      {"~<~слева", with(plain("слева"), Alignment::LEFT)},
      {"~>~справа", with(plain("справа"), Alignment::RIGHT)},
      {"~HW~ИТОГ", with(plain("ИТОГ"), Alignment::LEFT, false, true, true)},
      {"~WBBH|~x", with(plain("x"), Alignment::CENTER, true, true, true)},
      {"ИТОГ ~>~1234.56", plain("ИТОГ ", "1234.56")},
      {"abc~>~", plain("abc", "")},
      {"a~>Bxyz~b", plain("a", "b")},  // a mid-line block is judged by its first letter only
      {"~<~a~>~b", plain("a", "b")},
      {"~B~a~>~b", with(plain("a", "b"), Alignment::LEFT, true)},
      {"~HC[QR]~a~>~b", with(plain("a", "b"), Alignment::LEFT, false, false, false, BarcodeType::QR)},
      {"~|C[QR]~https://example.org/?a=1", with(plain("https://example.org/?a=1"), Alignment::CENTER, false, false,
                                                 false, BarcodeType::QR)},
      {"~BHWC[EAN13]~4601234567893", with(plain("4601234567893"), Alignment::LEFT, false, false, false,
                                          BarcodeType::EAN13)},
      {"~CB[EAN8]~12345670", with(plain("12345670"), Alignment::LEFT, false, false, false, BarcodeType::EAN8)},
      {"~C[CODE39]>~ABC", with(plain("ABC"), Alignment::RIGHT, false, false, false, BarcodeType::CODE39)},
  };
  // ASSERT stops at the first failing case and prints the parser's display form of the fault.
  for (const Case& c : cases) {
    auto lines = parse(c.text);
    ASSERT_TRUE(lines) << c.text << ": " << lines.error().to_string();
    ASSERT_EQ(lines->size(), 1u) << c.text;
    EXPECT_EQ(lines->front(), c.expected) << c.text;
  }
}

TEST(Parse, SplitsTheTextIntoRows) {
  EXPECT_TRUE(parse("").value().empty());
  EXPECT_EQ(parse("\n").value(), std::vector<PrintLine>{plain("")});
  EXPECT_EQ(parse("a\n").value(), std::vector<PrintLine>{plain("a")});
  EXPECT_EQ(parse("a\r\n\r\nb\r").value(), (std::vector<PrintLine>{plain("a"), plain(""), plain("b")}));
  EXPECT_EQ(parse("a\n\n").value(), (std::vector<PrintLine>{plain("a"), plain("")}));
  EXPECT_EQ(parse("a\r\r\n").value(), std::vector<PrintLine>{plain("a\r")});  // one CR only
}

// Columns count code points, not bytes. "Жж" is four UTF-8 bytes, yet the block's tilde is at
// column 3. The text after a block starts at its tilde column plus the letter count plus 2, e.g. 3
// + 1 + 2 = 6. A trailing empty Text keeps the token count odd.
TEST(Tokenize, TextAndBlocksWithCharacterColumns) {
  auto tokens = tokenize(1, "ab~B~c~~d");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<MarkupToken>{{Kind::Text, 1, "ab"}, {Kind::Directive, 3, "B"}, {Kind::Text, 6, "c~d"}}));

  tokens = tokenize(1, "Жж~>~1~|~");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<MarkupToken>{{Kind::Text, 1, "Жж"},
                                               {Kind::Directive, 3, ">"},
                                               {Kind::Text, 6, "1"},
                                               {Kind::Directive, 7, "|"},
                                               {Kind::Text, 10, ""}}));
  EXPECT_EQ(debug_string(*tokens), R"([Text(1, "Жж"), Directive(3, ">"), Text(6, "1"), Directive(7, "|"), Text(10, "")])");

  // Tildes pair from the left: columns 1-2 make the literal, so the block opens at column 3.
  tokens = tokenize(1, "~~~B~");  // a literal tilde, then a block
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<MarkupToken>{{Kind::Text, 1, "~"}, {Kind::Directive, 3, "B"}, {Kind::Text, 6, ""}}));
}

struct Fault {
  std::string text;
  std::uint32_t row;
  std::uint32_t col;
  std::string msg;
};

// An unclosed block is reported at its opening tilde: in "abc~B" that is column 4, and in "Жжж~~~"
// the pair at 4-5 is literal, so column 6. In "~C[Q~R]~x" the tilde at 5 closes "C[Q" and the
// tilde at 8 opens an unclosed block. That fault wins because tokenizing finishes before any block
// is parsed. A third block is reported at the column of the text after it (12 or 13), before its
// letters are checked, as "~x~a~y~b~z~cd" shows. Letter faults point at the letter itself, at
// block column + 1 + its index. A duplicate alignment names the alignment already set. A missing
// barcode type points at the "C". Mid-line letters are sorted first: an unknown letter ("a~x~b")
// gets its own message before the line-start rule for font letters applies.
TEST(Parse, EveryMarkupFaultWithItsRowAndColumn) {
  const Fault faults[] = {
      {"abc~B", 1, 4, "Не закрытая директива форматирования"},
      {"ok\nok\nabcdef~B", 3, 7, "Не закрытая директива форматирования"},
      {"abc~", 1, 4, "Не закрытая директива форматирования"},
      {"Жжж~~~", 1, 6, "Не закрытая директива форматирования"},
      {"~C[Q~R]~x", 1, 8, "Не закрытая директива форматирования"},  // a tilde ends a block, brackets or not
      {"x~>~y~>~z", 1, 2, "Первый блок директив форматирования должен быть в начале строки"},
      {"~B~a~>~b~>~c", 1, 12, "В строке не может быть более двух блоков директив форматирования"},
      {"~x~a~y~b~z~cd", 1, 12, "В строке не может быть более двух блоков директив форматирования"},
      {"x~>~y~>~z~>~", 1, 13, "В строке не может быть более двух блоков директив форматирования"},
      {"~<|~a", 1, 3, "В текущем блоке директив уже указано выравнивание 'LEFT'"},
      {"~B|H>~a", 1, 5, "В текущем блоке директив уже указано выравнивание 'CENTER'"},
      {"~>>~a", 1, 3, "В текущем блоке директив уже указано выравнивание 'RIGHT'"},
      {"~CC[QR]~a", 1, 3, "В текущем блоке директив уже есть штрих-код"},
      {"~C[QR]C~a", 1, 7, "В текущем блоке директив уже есть штрих-код"},
      {"~B[~a", 1, 3, "Неожиданный символ '['"},
      {"~C[QR][~a", 1, 7, "Неожиданный символ '['"},
      {"~]~a", 1, 2, "Неожиданный символ ']'"},
      {"~C]~a", 1, 3, "Неожиданный символ ']'"},
      {"~>x~a", 1, 3, "Не известная директива форматирования 'x'"},
      {"~Ж~a", 1, 2, "Не известная директива форматирования 'Ж'"},
      {"~b~a", 1, 2, "Не известная директива форматирования 'b'"},
      {"~B ~a", 1, 3, "Не известная директива форматирования ' '"},
      {"~C~a", 1, 2, "Тип штрих-кода не указан или записан с ошибкой"},
      {"~C[]~a", 1, 2, "Тип штрих-кода не указан или записан с ошибкой"},
      {"~BC[QR~a", 1, 3, "Тип штрих-кода не указан или записан с ошибкой"},
      {"~C[ean8]~a", 1, 2, "Не известный тип штрих-кода 'ean8'"},
      {"~BC[ QR]~a", 1, 3, "Не известный тип штрих-кода ' QR'"},
      {"~|~a~>~b", 1, 6,
       "Выравнивание по правому краю в середине строки допускается, только если первая часть строки выровнена по "
       "левому краю"},
      {"~>~a~>~b", 1, 6,
       "Выравнивание по правому краю в середине строки допускается, только если первая часть строки выровнена по "
       "левому краю"},
      {"a~|~b", 1, 3, "В середине строки допускается только выравнивание по правому краю"},
      {"~B~a~<~b", 1, 6, "В середине строки допускается только выравнивание по правому краю"},
      {" ~B~text", 1, 3, "Директивы, задающие параметры шрифта, должны быть в начале строки"},
      {"a~C[QR]~b", 1, 3, "Директивы, задающие параметры шрифта, должны быть в начале строки"},
      {"a~x~b", 1, 3, "Не известная директива форматирования 'x'"},
      {"Ж~Ё~b", 1, 3, "Не известная директива форматирования 'Ё'"},
  };
  for (const Fault& f : faults) {
    auto lines = parse(f.text);
    ASSERT_FALSE(lines) << f.text;
    EXPECT_EQ(lines.error(), (ParserError{f.row, f.col, f.msg})) << f.text << " -> " << lines.error().to_string();
  }
}

// The line block's own fault is reported before the mid-line block is checked; with both at fault
// only the first appears.
TEST(Parse, TheFirstBlocksFaultComesFirst) {
  // A faulty line block is reported before the mid-line block is looked at.
  auto lines = parse("~x~a~|~b");
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error(), (ParserError{1, 2, "Не известная директива форматирования 'x'"}));
  // Lines before a fault are dropped with it.
  EXPECT_FALSE(parse("good\n~|~ok\nbad~"));
}

// 255 data characters pass and 256 fail. The fault points at the first data character, head.size()
// + 1, e.g. column 10 after "~C[EAN8]~"; the row is 2 because of the leading "x\n".
TEST(Parse, LinearBarcodeDataMustFitTheLengthByte) {
  const std::string data255(255, '7');
  for (const char* type : {"EAN8", "EAN13", "CODE39"}) {
    const std::string head = std::string("~C[") + type + "]~";
    auto fits = parse(head + data255);
    ASSERT_TRUE(fits) << type;
    EXPECT_EQ(fits->front().text, data255);
    auto too_long = parse("x\n" + head + data255 + "7");
    ASSERT_FALSE(too_long) << type;
    EXPECT_EQ(too_long.error(), (ParserError{2, static_cast<std::uint32_t>(head.size() + 1),
                                             "Данные штрих-кода длиннее 255 байт"}));
  }
  // Counted in printer bytes: 200 Cyrillic letters are 400 UTF-8 bytes but 200 printer bytes.
  std::string cyrillic;
  // 200 letters pass the 255 limit, which shows the count is taken in printer bytes rather than
  // UTF-8 bytes.
  for (int i = 0; i < 200; ++i) cyrillic += "Ж";
  EXPECT_TRUE(parse("~C[CODE39]~" + cyrillic));
  // QR codes carry their own length.
  EXPECT_TRUE(parse("~C[QR]~" + std::string(3000, 'q')));
}

// The debug form escapes a quote, a backslash and a line feed inside msg.
TEST(ParserError, DisplayAndDebugForms) {
  const ParserError error{3, 7, "Не закрытая директива форматирования"};
  EXPECT_EQ(error.to_string(), "row 3, column 7: Не закрытая директива форматирования");
  EXPECT_EQ(error.debug_string(), R"(ParserError { row: 3, col: 7, msg: "Не закрытая директива форматирования" })");
  EXPECT_EQ((ParserError{1, 2, "a\"b\\c\n"}).debug_string(), R"(ParserError { row: 1, col: 2, msg: "a\"b\\c\n" })");
}

// Letter columns are block_col + 1 + the letter's index: with the tilde at 10, "<" at index 1 is
// column 12. check_line_blocks reports at the block's first letter, 5 + 1 = 6.
TEST(ParseDirectiveBlock, ColumnsCountFromTheBlocksTilde) {
  auto settings = parse_directive_block(4, 10, "|B");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->alignment, Alignment::CENTER);
  EXPECT_TRUE(settings->bold);
  EXPECT_EQ(parse_directive_block(4, 10, "|<").error(),
            (ParserError{4, 12, "В текущем блоке директив уже указано выравнивание 'CENTER'"}));
  EXPECT_TRUE(check_line_blocks(2, 5, ">", true));
  EXPECT_EQ(check_line_blocks(2, 5, ">", false).error().col, 6u);
}

}  // namespace
}  // namespace printer::parser
