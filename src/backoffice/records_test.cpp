// The back office's answer records read from JSON: accepted forms, the exact failure messages,
// and the debug texts (the agents' text form byte-exact, secrets hidden).

#include "backoffice/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "docs_parser/parser_error.hpp"

namespace backoffice {
namespace {

// Parses test input and, on a parse failure, records a non-fatal failure naming the text, then
// hands back a default-constructed value so the deserializer still runs and reports its own error
// instead of the test stopping here.
docs_parser::JsonValue json(std::string_view text) {
  auto parsed = docs_parser::parse_json_text(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::move(*parsed) : docs_parser::JsonValue();
}

// "ok" or the exact failure text.
template <class R>
std::string outcome(std::string_view text) {
  // deserialize returns a result that tests as true on success and otherwise carries error(); the
  // message text is compared byte for byte, so any change in wording, quoting or backticks breaks
  // these tables.
  auto record = R::deserialize(json(text));
  return record ? std::string("ok") : record.error().text();
}

// Unlike outcome, this wants success: on failure it prints the input with the message and returns
// a default R, so the equality check that follows fails visibly instead of reading an empty
// result. R must therefore be default-constructible.
template <class R>
R read(std::string_view text) {
  auto record = R::deserialize(json(text));
  EXPECT_TRUE(record) << text << ": " << (record ? "" : record.error().text());
  return record ? std::move(*record) : R{};
}

// One table row: the JSON input and either "ok" or the exact failure message expected from it.
struct Case {
  std::string_view json;
  std::string_view outcome;  // "ok" or the message
};

// Uses EXPECT, not ASSERT, so every row runs even after one fails, and each failure carries its
// input JSON so the broken row can be found in a long table.
template <class R>
void check_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(outcome<R>(c.json), c.outcome) << c.json;
}

// Array form of SyncGood, one element per field in declaration order: id 7, parent_id 3, name,
// code "A1", barcode "460", unit 1, kind 2, sno 3, nds 4, purchase_cost 100, markup 10, cost 110,
// agent 5, supplier 6. This is the same mapping as `expected` below.
constexpr std::string_view kGood14 =
    R"([7, 3, "Молоко", "A1", "460", 1, 2, 3, 4, 100, 10, 110, 5, 6])";

// page, onpage and total are u32, so the range is 0 to 4294967295; -1 and 4294967296 fail as
// values, while 1.0 fails as a type even though it is integral. When fields are missing, the first
// one in the order page, onpage, total, items is reported. The array form needs exactly 4
// elements, with different messages for too few and too many. An item's error surfaces unchanged,
// with no index or path.
TEST(SyncPageRecord, EdgeCases) {
  check_cases<SyncPage<SyncGood>>({
      {R"({"page":1,"onpage":20,"total":0,"items":[]})", "ok"},
      {R"({"page":1,"onpage":20,"total":0,"items":null})", "invalid type: null, expected a sequence"},
      {R"({})", "missing field `page`"},
      {R"({"page":1})", "missing field `onpage`"},
      {R"({"page":1,"onpage":2})", "missing field `total`"},
      {R"({"page":1,"onpage":2,"total":3})", "missing field `items`"},
      {R"({"page":-1,"onpage":2,"total":3,"items":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"page":4294967296,"onpage":2,"total":3,"items":[]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"page":4294967295,"onpage":2,"total":3,"items":[]})", "ok"},
      {R"({"page":1.0,"onpage":2,"total":3,"items":[]})", "invalid type: floating point `1.0`, expected u32"},
      {R"([1, 20, 0, []])", "ok"},
      {R"([1, 20, 0])", "invalid length 3, expected struct SyncPage with 4 elements"},
      {R"([1, 20, 0, [], 5])", "invalid length 5, expected fewer elements in array"},
      {R"("page")", "invalid type: string \"page\", expected struct SyncPage"},
      // The third item is broken: the whole page fails.
      {R"({"page":1,"onpage":20,"total":3,"items":[{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":"3","name":"c"}]})",
       "invalid type: string \"3\", expected i64"},
  });
}

// id and cost are i64: 9223372036854775807 passes and one more fails; cost may be negative.
// Strings are not coerced to numbers, and name may not be null. Key matching is case-sensitive, so
// "ID", "Id", "PARENTID" and "parentid" are ignored like any unknown key, whatever their content.
TEST(SyncGoodRecord, EdgeCases) {
  check_cases<SyncGood>({
      {R"({"id":1,"name":"a","parentId":null})", "ok"},
      {R"({"id":"1","name":"a"})", "invalid type: string \"1\", expected i64"},
      {R"({"id":1,"name":"a","cost":10.5})", "invalid type: floating point `10.5`, expected i64"},
      {R"({"id":1,"name":"a","cost":-5})", "ok"},
      {R"({"id":1,"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"a"})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":1})", "missing field `name`"},
      {R"({"id":9223372036854775807,"name":"a"})", "ok"},
      {R"({"id":9223372036854775808,"name":"a"})", "invalid value: integer `9223372036854775808`, expected i64"},
      // Both "agent" and "cost" are bad: "agent" comes first in byte order.
      {R"({"id":1,"name":"a","cost":"x","agent":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"ID":"x","Id":[],"PARENTID":{},"parentid":"y","id":1,"name":"a","extra":[1,{"a":null}]})", "ok"},
      {kGood14, "ok"},
      {R"([7, 3, "Молоко", "A1", "460", 1, 2, 3, 4, 100, 10, 110, 5])",
       "invalid length 13, expected struct SyncGood with 14 elements"},
      {R"([7, 3, "Молоко", "A1", "460", 1, 2, 3, 4, 100, 10, 110, 5, 6, 0])",
       "invalid length 15, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct SyncGood"},
  });
}

// The object lists its keys in reverse of the array order, which shows that key order has no
// effect and that the camelCase keys parentId and purchaseCost map to parent_id and purchase_cost.
TEST(SyncGoodRecord, ObjectAndArrayFormsReadAlike) {
  const SyncGood from_array = read<SyncGood>(kGood14);
  const SyncGood from_object = read<SyncGood>(
      R"({"supplier":6,"agent":5,"cost":110,"markup":10,"purchaseCost":100,"nds":4,"sno":3,"kind":2,"unit":1,
          "barcode":"460","code":"A1","name":"Молоко","parentId":3,"id":7})");
  const SyncGood expected{.id = 7, .parent_id = 3, .name = "Молоко", .code = "A1", .barcode = "460", .unit = 1,
                          .kind = 2, .sno = 3, .nds = 4, .purchase_cost = 100, .markup = 10, .cost = 110,
                          .agent = 5, .supplier = 6};
  EXPECT_EQ(from_array, expected);
  EXPECT_EQ(from_object, expected);
  // Absent and null optional fields alike; the last of a repeated key counts.
  EXPECT_EQ(read<SyncGood>(R"({"id":1,"name":"first","name":"last","parentId":null})"),
            (SyncGood{.id = 1, .name = "last"}));
}

// Array form has three elements (id, parent_id, name); a null parent is accepted there as in the
// object form.
TEST(SyncGoodGroupRecord, EdgeCases) {
  check_cases<SyncGoodGroup>({
      {R"({"id":1,"name":"g"})", "ok"},
      {R"({"name":"g"})", "missing field `id`"},
      {R"({"id":1})", "missing field `name`"},
      {R"([1, null, "g"])", "ok"},
      {R"([1, null])", "invalid length 2, expected struct SyncGoodGroup with 3 elements"},
  });
  // "parentID" differs in case from "parentId", so it is an unknown key rather than a repeat:
  // parent_id stays 1, not 5.
  EXPECT_EQ(read<SyncGoodGroup>(R"({"id":2,"parentId":1,"name":"g","parentID":5})"),
            (SyncGoodGroup{.id = 2, .parent_id = 1, .name = "g"}));
}

// phones is required and must be a list of strings. null is rejected for it even though null is
// fine for inn, as the array form's third element shows. The array form is id, name, inn, phones.
TEST(SyncSupplierRecord, EdgeCases) {
  check_cases<SyncSupplier>({
      {R"({"id":1,"name":"s"})", "missing field `phones`"},
      {R"({"id":1,"name":"s","phones":null})", "invalid type: null, expected a sequence"},
      {R"({"id":1,"name":"s","phones":[1]})", "invalid type: integer `1`, expected a string"},
      {R"([1, "s", null, []])", "ok"},
      {R"([1, "s", null])", "invalid length 3, expected struct SyncSupplier with 4 elements"},
  });
  // An empty phones list and an absent inn give a record equal to the default-initialised one.
  EXPECT_EQ(read<SyncSupplier>(R"({"id":1,"name":"s","phones":[]})"), (SyncSupplier{.id = 1, .name = "s"}));
  // A null inn reads like an absent one, and phones keep their order.
  EXPECT_EQ(read<SyncSupplier>(R"({"id":1,"name":"s","inn":null,"phones":["+7 1","2"]})"),
            (SyncSupplier{.id = 1, .name = "s", .phones = {"+7 1", "2"}}));
  // A present inn keeps its text as given, with no conversion.
  EXPECT_EQ(read<SyncSupplier>(R"({"id":1,"name":"s","inn":"7700","phones":[]})").inn, "7700");
}

// The key is snake_case sync_token, unlike the camelCase keys of other records, so "syncToken"
// counts as missing. Unknown keys are skipped even when nested. With a one-field record the length
// message says "1 element", in the singular.
TEST(GetTokenResultRecord, EdgeCases) {
  check_cases<GetTokenResult>({
      {R"({"sync_token":"T","other":1,"more":{"x":[]}})", "ok"},
      {R"({})", "missing field `sync_token`"},
      {R"({"syncToken":"T"})", "missing field `sync_token`"},
      {R"([])", "invalid length 0, expected struct GetTokenResult with 1 element"},
      {R"(["T", 1])", "invalid length 2, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct GetTokenResult"},
  });
  // An empty token is accepted; nothing requires it to be non-empty.
  EXPECT_EQ(read<GetTokenResult>(R"({"sync_token":""})").sync_token, "");
  // Array form: the token alone in a one-element list.
  EXPECT_EQ(read<GetTokenResult>(R"(["abc"])").sync_token, "abc");
}

// All five lists are required, and a missing one is reported in the order units, kinds, sno, nds,
// agent_types, so {} names units. Unknown keys with nested content are skipped.
TEST(GoodsDictionariesRecord, EdgeCases) {
  check_cases<GoodsDictionaries>({
      {R"({"units":[],"kinds":[],"sno":[],"nds":[]})", "missing field `agent_types`"},
      {R"({})", "missing field `units`"},
      {R"({"units":[],"kinds":[],"sno":[],"nds":[],"agent_types":[],"extra":{"a":[1,"x",null]}})", "ok"},
      {R"([[], [], [], []])", "invalid length 4, expected struct GoodsDictionaries with 5 elements"},
      {R"([[], [], [], [], [], []])", "invalid length 6, expected fewer elements in array"},
  });
  // Five empty lists read into a record equal to the default one.
  EXPECT_EQ(read<GoodsDictionaries>(R"({"units":[],"kinds":[],"sno":[],"nds":[],"agent_types":[]})"),
            GoodsDictionaries{});
}

// fractional must be a real boolean: 1 is not read as true and null is not read as false, so it is
// a required field. value must be a string even when it looks numeric.
TEST(GoodsDictionaryUnitRecord, EdgeCases) {
  check_cases<GoodsDictionaryUnit>({
      {R"({"id":1,"key":"pcs","value":"шт","name":"Штука","fractional":false})", "ok"},
      {R"({"id":1,"key":"pcs","value":"шт","name":"Штука","fractional":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":1,"key":"pcs","value":"шт","name":"Штука","fractional":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":1,"key":"pcs","value":5,"name":"Штука","fractional":true})",
       "invalid type: integer `5`, expected a string"},
      {R"([1, "kg", "кг", "Килограмм", true])", "ok"},
      {R"([1, "kg", "кг", "Килограмм"])", "invalid length 4, expected struct GoodsDictionaryUnit with 5 elements"},
  });
  // Array form order: id, key, value, name, fractional.
  EXPECT_EQ(read<GoodsDictionaryUnit>(R"([1, "kg", "кг", "Килограмм", true])"),
            (GoodsDictionaryUnit{.id = 1, .key = "kg", .value = "кг", .name = "Килограмм", .fractional = true}));
}

// Here value is u32 while id is i64, so -1 fails for value but is fine for id. The message prints
// the parsed number, not the source text: 5e0 is reported as `5.0`.
TEST(GoodsDictionaryRecord, EdgeCases) {
  check_cases<GoodsDictionary>({
      {R"({"id":1,"key":"k","value":"5","name":"n"})", "invalid type: string \"5\", expected u32"},
      {R"({"id":1,"key":"k","value":-1,"name":"n"})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":1,"key":"k","value":4294967295,"name":"n"})", "ok"},
      {R"({"id":1,"key":"k","value":4294967296,"name":"n"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":9223372036854775807,"key":"k","value":1,"name":"n"})", "ok"},
      {R"({"id":9223372036854775808,"key":"k","value":1,"name":"n"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":-1,"key":"k","value":1,"name":"n"})", "ok"},
      {R"({"id":1.0,"key":"k","value":1,"name":"n"})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"id":5e0,"key":"k","value":1,"name":"n"})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"id":1,"key":"k","name":"n"})", "missing field `value`"},
      {R"([1, "k", 2])", "invalid length 3, expected struct GoodsDictionary with 4 elements"},
  });
}

// fields holds SyncAgentField records, each needing name, key and value. Nested records also take
// the three-element array form, and their errors surface without a path. Because "ID" and "NAME"
// do not match case-sensitively, id is reported as the first missing field.
TEST(SyncAgentRecord, EdgeCases) {
  check_cases<SyncAgent>({
      {R"({"id":1,"name":"A","type":2,"fields":[]})", "ok"},
      {R"({"id":1,"name":"A","type":2,"fields":null})", "invalid type: null, expected a sequence"},
      {R"({"id":1,"name":"A","type":2,"fields":[{"name":"n","key":"k"}]})", "missing field `value`"},
      {R"({"id":1,"name":"A","type":2,"fields":[{"name":"n","key":"anything at all","value":"v","x":[]}]})", "ok"},
      {R"([1, "A", 2, []])", "ok"},
      {R"([1, "A", 2])", "invalid length 3, expected struct SyncAgent with 4 elements"},
      {R"([1, "A", 2, [], 5])", "invalid length 5, expected fewer elements in array"},
      {R"({"ID":1,"NAME":"A","type":2,"fields":[]})", "missing field `id`"},
      {R"({"id":1,"name":"A","type":2,"fields":[["n","k"]]})",
       "invalid length 2, expected struct SyncAgentField with 3 elements"},
  });
  // The JSON key "type" fills typ, and each field record may itself be an array inside the outer
  // array form.
  EXPECT_EQ(read<SyncAgent>(R"([1, "A", 2, [["n", "k", "v"]]])"),
            (SyncAgent{.id = 1, .name = "A", .typ = 2, .fields = {{.name = "n", .key = "k", .value = "v"}}}));
}

// debug_text escapes quotes, backslashes and newlines inside strings, prints non-ASCII text as is,
// prints negative integers plainly and prints an empty name as "".
TEST(SyncAgentRecord, TextFormIsExact) {
  const SyncAgent agent{.id = 12,
                        .name = "ООО \"Агент\"\\1",
                        .typ = -3,
                        .fields = {{.name = "Телефон", .key = "phone", .value = "+7\n900"},
                                   {.name = "", .key = "inn", .value = "7700"}}};
  // Traced: the name ООО "Агент"\1 is printed as "ООО \"Агент\"\\1", and the value +7, newline,
  // 900 is printed with a literal backslash-n. Nested records use the same "Name { field: value }"
  // form, and list items are separated by ", ".
  EXPECT_EQ(debug_text(agent),
            "SyncAgent { id: 12, name: \"ООО \\\"Агент\\\"\\\\1\", typ: -3, fields: ["
            "SyncAgentField { name: \"Телефон\", key: \"phone\", value: \"+7\\n900\" }, "
            "SyncAgentField { name: \"\", key: \"inn\", value: \"7700\" }] }");
  // An empty fields list is printed as [], not left out.
  EXPECT_EQ(debug_text(SyncAgent{.id = 1, .name = "A", .typ = 2}), "SyncAgent { id: 1, name: \"A\", typ: 2, fields: [] }");
}

// Only id, accessCode, sections and type are required. login, names, phone, inn and
// isInternetCashier may be absent or null, but isInternetCashier must be a boolean when it is
// present.
TEST(SyncCoworkerRecord, EdgeCases) {
  constexpr std::string_view kFull =
      R"({"id":5,"login":"ivan","fname":"Иван","mname":"Иванович","lname":"Иванов","phone":"+79001234567",
          "inn":"770012345678","accessCode":"4321","sections":["operations","reports"],"type":"owner",
          "isInternetCashier":true})";
  // Array form has 11 elements: id, login, fname, mname, lname, phone, inn, access_code, sections,
  // typ, is_internet_cashier. Nulls stand for the optional ones.
  check_cases<SyncCoworker>({
      {kFull, "ok"},
      {R"({"id":5,"sections":[],"type":"cashier"})", "missing field `accessCode`"},
      {R"({"id":5,"accessCode":"1","type":"cashier"})", "missing field `sections`"},
      {R"({"id":5,"accessCode":"1","sections":[]})", "missing field `type`"},
      {R"({"accessCode":"1","sections":[],"type":"cashier"})", "missing field `id`"},
      {R"({"id":5,"accessCode":"1","sections":[],"type":"cashier"})", "ok"},
      {R"({"id":5,"accessCode":"1","sections":[],"type":"cashier","isInternetCashier":null})", "ok"},
      {R"({"id":5,"accessCode":"1","sections":[],"type":"cashier","isInternetCashier":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":5,"accessCode":1,"sections":[],"type":"cashier"})", "invalid type: integer `1`, expected a string"},
      {R"({"id":5,"accessCode":"1","sections":null,"type":"cashier"})", "invalid type: null, expected a sequence"},
      {R"([5, null, null, null, null, null, null, "1", [], "cashier", null])", "ok"},
      {R"([5, null, null, null, null, null, null, "1", [], "cashier"])",
       "invalid length 10, expected struct SyncCoworker with 11 elements"},
  });
  // The JSON keys accessCode, type and isInternetCashier fill access_code, typ and
  // is_internet_cashier.
  EXPECT_EQ(read<SyncCoworker>(kFull),
            (SyncCoworker{.id = 5, .login = "ivan", .fname = "Иван", .mname = "Иванович", .lname = "Иванов",
                          .phone = "+79001234567", .inn = "770012345678", .access_code = "4321",
                          .sections = {"operations", "reports"}, .typ = "owner", .is_internet_cashier = true}));
  // One broken element fails the whole list.
  std::vector<SyncCoworker> coworkers;
  // The list reader fills its out parameter and returns a status. The first element is valid, but
  // the second lacks accessCode, and that fails the whole read.
  auto list = docs_parser::json_read::ValueReader<std::vector<SyncCoworker>>::read(
      json(R"([{"id":1,"accessCode":"1","sections":[],"type":"cashier"},{"id":2,"sections":[],"type":"cashier"}])"),
      coworkers);
  // ASSERT stops the test here, so error() below is only reached on a failed result. The message
  // carries no element index.
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "missing field `accessCode`");
}

// Optional fields print as Some(...) or None. phone, inn, access_code and sync_token print as ****
// instead of their text, while login, sections and typ are shown.
TEST(RecordDebugTexts, ShowFieldsAndHideSecrets) {
  const SyncCoworker coworker{.id = 5, .login = "ivan", .phone = "+79001234567", .inn = "770012345678",
                              .access_code = "4321", .sections = {"operations"}, .typ = "cashier"};
  EXPECT_EQ(debug_text(coworker),
            "SyncCoworker { id: 5, login: Some(\"ivan\"), fname: None, mname: None, lname: None, phone: ****, "
            "inn: ****, access_code: ****, sections: [\"operations\"], typ: \"cashier\", is_internet_cashier: None }");
  // An empty list prints as [].
  EXPECT_EQ(debug_text(std::vector<SyncCoworker>{}), "[]");
  // The token is masked even though it is the only field.
  EXPECT_EQ(debug_text(GetTokenResult{"secret-token"}), "GetTokenResult { sync_token: **** }");

  // SyncPage takes its item type as a template parameter; here it holds groups, whereas the
  // deserialising tests use goods.
  const SyncPage<SyncGoodGroup> page{.page = 1, .onpage = 20, .total = 2,
                                     .items = {{.id = 1, .name = "A"}, {.id = 2, .parent_id = 1, .name = "B"}}};
  // Items print as full records, one with parent_id None and one with Some(1).
  EXPECT_EQ(debug_text(page),
            "SyncPage { page: 1, onpage: 20, total: 2, items: [SyncGoodGroup { id: 1, parent_id: None, name: \"A\" }, "
            "SyncGoodGroup { id: 2, parent_id: Some(1), name: \"B\" }] }");
  // Every unset optional of SyncGood prints as None, the negative cost prints as Some(-5), and the
  // required name prints quoted without Some.
  EXPECT_EQ(debug_text(SyncGood{.id = 7, .name = "M", .cost = -5}),
            "SyncGood { id: 7, parent_id: None, name: \"M\", code: None, barcode: None, unit: None, kind: None, "
            "sno: None, nds: None, purchase_cost: None, markup: None, cost: Some(-5), agent: None, supplier: None }");
  // Each phone is masked on its own, so the number of phones stays visible while their text does
  // not.
  EXPECT_EQ(debug_text(SyncSupplier{.id = 3, .name = "S", .inn = "7700", .phones = {"+7 1", "2"}}),
            "SyncSupplier { id: 3, name: \"S\", inn: ****, phones: [****, ****] }");
}

}  // namespace
}  // namespace backoffice
