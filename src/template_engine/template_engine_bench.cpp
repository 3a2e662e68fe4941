// Rendering a receipt of 100 goods items: a receipt template of about 12 KB that imports a
// macro library, which imports the code dictionary (macro calls nested through two imports).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "template_engine/template_engine.hpp"

namespace {

using nlohmann::json;

// Macros that map a numeric id to a fixed word. "-%}" after each macro tag and "{%-" before
// endmacro trim the inner newlines, so a call yields just the word, or nothing for an id without a
// branch. nds also reads opts.nds20 to choose between two rate texts.
constexpr const char* kDictionary = R"({% macro operationType(id) -%}
{% if id == 1 %}ПРИХОД{% elif id == 2 %}ВОЗВРАТ ПРИХОДА{% elif id == 3 %}РАСХОД{% elif id == 4 %}ВОЗВРАТ РАСХОДА{% endif %}
{%- endmacro operationType %}
{% macro taxationType(id) -%}
{% if id == 0 %}ОСН{% elif id == 1 %}УСН доход{% elif id == 2 %}УСН доход - расход{% elif id == 3 %}ЕНВД{% elif id == 4 %}ЕСХН{% elif id == 5 %}Патент{% endif %}
{%- endmacro taxationType %}
{% macro paymentType(id) -%}
{% if id == 1 %}ПРЕДОПЛАТА 100%{% elif id == 2 %}ПРЕДОПЛАТА{% elif id == 3 %}АВАНС{% elif id == 4 %}ПОЛНЫЙ РАСЧЕТ{% elif id == 5 %}ЧАСТИЧНЫЙ РАСЧЕТ И КРЕДИТ{% elif id == 6 %}ПЕРЕДАЧА В КРЕДИТ{% elif id == 7 %}ОПЛАТА КРЕДИТА{% endif %}
{%- endmacro paymentType %}
{% macro productType(id) -%}
{% if id == 1 %}ТОВАР{% elif id == 2 %}ПОДАКЦИЗНЫЙ ТОВАР{% elif id == 3 %}РАБОТА{% elif id == 4 %}УСЛУГА{% elif id == 5 %}СТАВКА АЗАРТНОЙ ИГРЫ{% elif id == 6 %}ВЫИГРЫШ АЗАРТНОЙ ИГРЫ{% elif id == 7 %}ЛОТЕРЕЙНЫЙ БИЛЕТ{% elif id == 8 %}ВЫИГРЫШ ЛОТЕРЕИ{% elif id == 9 %}ПРЕДОСТАВЛЕНИЕ РИД{% elif id == 10 %}ПЛАТЕЖ{% elif id == 11 %}АГЕНТСКОЕ ВОЗНАГРАЖДЕНИЕ{% elif id == 12 %}ВЫПЛАТА{% elif id == 13 %}ИНОЙ ПРЕДМЕТ РАСЧЕТА{% endif %}
{%- endmacro productType %}
{% macro paymentAgentType(id) -%}
{% if id == 0 %}БАНК. ПЛ. АГЕНТ{% elif id == 1 %}БАНК. ПЛ. СУБАГЕНТ{% elif id == 2 %}ПЛ. АГЕНТ{% elif id == 3 %}ПЛ. СУБАГЕНТ{% elif id == 4 %}ПОВЕРЕННЫЙ{% elif id == 5 %}КОМИССИОНЕР{% elif id == 6 %}АГЕНТ{% endif %}
{%- endmacro paymentAgentType %}
{% macro nds(id, opts) -%}
{% if id == 1 %}НДС {% if opts.nds20 %}20%{% else %}18%{% endif %}{% elif id == 2 %}НДС 10%{% elif id == 3 %}НДС {% if opts.nds20 %}20/120{% else %}18/118{% endif %}{% elif id == 4 %}НДС 10/110{% elif id == 5 %}НДС 0%{% endif %}
{%- endmacro nds %}
)";

// Imports the dictionary and defines helpers. joined prints list items separated by ", " until
// loop.last. agents does the same through dict::paymentAgentType. quantityLine prints the
// quantity, an optional unit and the price through sum. vat picks a VAT line by item.nds, calling
// quantityLine without a prefix as a macro of its own template.
constexpr const char* kLines = R"({% import "dictionary.ptl" as dict %}
{% macro joined(list) -%}
{% for p in list %}{{ p }}{% if not loop.last %}, {% endif %}{% endfor %}
{%- endmacro joined %}
{% macro agents(types) -%}
{% for t in types %}{{ dict::paymentAgentType(id=t) }}{% if not loop.last %}, {% endif %}{% endfor %}
{%- endmacro agents %}
{% macro quantityLine(item, price) -%}
{{ item.quantity }}{% if item.unit %} {{ item.unit }}{% endif %} * {{ price | sum }} =
{%- endmacro quantityLine %}
{% macro vat(item, opts) -%}
{% if item.nds is defined and item.nds < 5 -%}
{{ dict::nds(id=item.nds, opts=opts) }} {% if item.ndsSum and item.quantity is defined and item.unitNds is defined %}
{{ quantityLine(item=item, price=item.unitNds) }} ~>~{{ item.ndsSum | sum }}{% elif item.ndsSum %}~>~{{ item.ndsSum | sum }}{% endif %}
{% elif item.nds is defined and item.nds == 5 -%}
{{ dict::nds(id=item.nds, opts=opts) }}
{% endif -%}
{%- endmacro vat %}
)";

// Imports both libraries, so dictionary macros are reached directly and also through lines.ptl. It
// prints header lines, then one block per doc.items entry: a text row, a barcode row, or a goods
// row with its signs, agent data, quantity, sum and VAT. Totals, agent requisites, fiscal numbers
// and a QR line follow. Almost every tag ends in "-%}", so a skipped condition leaves no blank
// line. The "~" markers are template text and are never escaped, and the trailing blank lines are
// printed as written.
constexpr const char* kReceipt = R"({% import "dictionary.ptl" as dict %}{% import "lines.ptl" as lines %}
{# The receipt of a settlement: header, goods, totals, requisites and the QR code. #}
{% if doc.code == 4 -%}
~|~БСО
{% else -%}
~|~КАССОВЫЙ ЧЕК
{% endif -%}
~|~{{ doc.user }}{# 1048 name of the user; printed as the markup line the layout expects #}
~|~ИНН {{ doc.userInn }}{# 1048 name of the user; printed as the markup line the layout expects #}
{% if doc.buyer -%}
ПОКУПАТЕЛЬ ~>~{{ doc.buyer }}{# 1227 buyer; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.buyerInn -%}
ИНН ПОКУПАТЕЛЯ ~>~{{ doc.buyerInn }}{# 1228 INN of the buyer; printed as the markup line the layout expects #}
{% endif -%}
{{ doc.dateTime | date(format="%d.%m.%y %H:%M") }}{# 1012 date and time of the document; printed as the markup line the layout expects #}
{{ dict::operationType(id=doc.operationType) }}{# 1054 settlement sign; printed as the markup line the layout expects #}
{% if doc.taxationType is defined -%}
СНО ~>~{{ dict::taxationType(id=doc.taxationType) }}{# 1055 taxation system; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.operator -%}
КАССИР ~>~{{ doc.operator }}{# 1021 cashier; printed as the markup line the layout expects #}
{% endif -%}
РН ККТ ~>~{{ doc.kktRegId }}{# 1037 registration number of the register; printed as the markup line the layout expects #}
{% if doc.machineNumber -%}
АВТОМАТ ~>~{{ doc.machineNumber }}{# 1036 number of the vending machine; printed as the markup line the layout expects #}
{% endif -%}
{{ doc.retailAddress }}{# 1009 settlement address; printed as the markup line the layout expects #}
МЕСТО РАСЧЕТОВ ~>~{{ doc.retailPlace }}{# 1187 settlement place; printed as the markup line the layout expects #}
{% if doc.buyerPhoneOrEmail is defined -%}
{% if doc.buyerPhoneOrEmail is containing("@") -%}
ЭЛ. АДР. ПОКУПАТЕЛЯ ~>~{{ doc.buyerPhoneOrEmail }}{# 1008 phone or e-mail of the buyer; printed as the markup line the layout expects #}
{% else -%}
ТЕЛ. ПОКУПАТЕЛЯ ~>~{{ doc.buyerPhoneOrEmail }}{# 1008 phone or e-mail of the buyer; printed as the markup line the layout expects #}
{% endif -%}
{% endif -%}
{% if doc.items -%}
{% for item in doc.items -%}
{% if item.text is defined -%}
{{ item.text }}{# text row of the goods list; printed as the markup line the layout expects #}
{% elif item.kind is defined -%}
~|C[{{ item.kind }}]~{{ item.value }}{# barcode row of the goods list; printed as the markup line the layout expects #}
{% else -%}
{% if item.name -%}
{% if item.mark %}[М] {% endif %}{{ item.name }}
{% endif -%}
{% if item.paymentType is defined and item.paymentType != 4 -%}
{{ dict::paymentType(id=item.paymentType) }}{# 1214 payment-method sign; printed as the markup line the layout expects #}
{% endif -%}
{% if item.productType is defined -%}
{{ dict::productType(id=item.productType) }}{# 1212 subject-of-settlement sign; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentTypes is defined -%}
{{ lines::agents(types=item.paymentAgentTypes) }}{# 1222 agent sign of the subject; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData is defined -%}
{% if item.paymentAgentData.agentPhone is defined -%}
ТЛФ. ОП. ПЕРЕВОДА ~>~{{ lines::joined(list=item.paymentAgentData.agentPhone) }}{# 1075 phone of the transfer operator; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData.agentOperation is defined -%}
ОП. АГЕНТА ~>~{{ item.paymentAgentData.agentOperation }}{# 1044 operation of the payment agent; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData.paymentAgentPhone is defined -%}
ТЛФ. ПЛ. АГЕНТА ~>~{{ lines::joined(list=item.paymentAgentData.paymentAgentPhone) }}{# 1073 phone of the payment agent; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData.paymentProviderPhone -%}
ТЛФ. ОП. ПР. ПЛАТЕЖА ~>~{{ lines::joined(list=item.paymentAgentData.paymentProviderPhone) }}{# 1074 phone of the payment-receiving operator; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData.paymentProviderName is defined -%}
ОПЕРАТОР ПЕРЕВОДА ~>~{{ item.paymentAgentData.paymentProviderName }}{# 1026 name of the transfer operator; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData.paymentProviderAddress is defined -%}
АДР. ОП. ПЕРЕВОДА ~>~{{ item.paymentAgentData.paymentProviderAddress }}{# 1005 address of the transfer operator; printed as the markup line the layout expects #}
{% endif -%}
{% if item.paymentAgentData.paymentProviderInn is defined -%}
ИНН ОП. ПЕРЕВОДА ~>~{{ item.paymentAgentData.paymentProviderInn }}{# 1016 INN of the transfer operator; printed as the markup line the layout expects #}
{% endif -%}
{% endif -%}
{% if item.providerData -%}
{% if item.providerData.providerPhone is defined -%}
ТЛФ. ПОСТ. ~>~{{ lines::joined(list=item.providerData.providerPhone) }}{# 1171 phone of the provider; printed as the markup line the layout expects #}
{% endif -%}
{% if item.providerData.providerName -%}
{{ item.providerData.providerName }}{# 1225 name of the provider; printed as the markup line the layout expects #}
{% endif -%}
{% endif -%}
{% if item.providerInn -%}
ИНН ПОСТАВЩИКА ~>~{{ item.providerInn }}{# 1226 INN of the provider; printed as the markup line the layout expects #}
{% endif -%}
{% if item.originCountryCode is defined -%}
КОД СТРАНЫ ~>~{{ item.originCountryCode }}{# 1230 country of origin; printed as the markup line the layout expects #}
{% endif -%}
{% if item.customsNumber is defined -%}
ДЕКЛАРАЦИЯ ~>~{{ item.customsNumber }}{# 1231 customs declaration; printed as the markup line the layout expects #}
{% endif -%}
{% if item.quantity is defined and item.price is defined %}{{ lines::quantityLine(item=item, price=item.price) }} {% endif %}~>~{% if item.sum is defined %}{{ item.sum | sum }}{% endif %}
{# 1199, 1200, 1198 VAT of the subject; printed as the markup lines the layout expects #}{{ lines::vat(item=item, opts=opts) -}}
{% if item.excise is defined -%}
АКЦИЗ ~>~{{ item.excise | sum }}{# 1229 excise; printed as the markup line the layout expects #}
{% endif -%}
{% if item.property is defined -%}
{{ item.property }}{# 1191 additional requisite of the subject; printed as the markup line the layout expects #}
{% endif -%}
{% endif -%}
{% endfor -%}
{% endif -%}
~HW~ИТОГ ~>~{{ doc.totalSum | sum }}{# 1020 total; printed as the markup line the layout expects #}
{% if doc.cashTotalSum -%}
НАЛИЧНЫМИ ~>~{{ doc.cashTotalSum | sum }}{# 1031 paid in cash; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.cashReceived -%}
    ПОЛУЧЕНО ~>~{{ doc.cashReceived | sum }}{# received in cash, not a fiscal requisite; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.cashBack -%}
    СДАЧА ~>~{{ doc.cashBack | sum }}{# change, not a fiscal requisite; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.ecashTotalSum -%}
БЕЗНАЛИЧНЫМИ ~>~{{ doc.ecashTotalSum | sum }}{# 1081 paid electronically; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.prepaidSum -%}
ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС) ~>~{{ doc.prepaidSum | sum }}{# 1215 prepayment; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.creditSum -%}
ПОСЛЕДУЮЩАЯ ОПЛАТА (КРЕДИТ) ~>~{{ doc.creditSum | sum }}{# 1216 credit; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.provisionSum -%}
ИНАЯ ФОРМА ОПЛАТЫ ~>~{{ doc.provisionSum | sum }}{# 1217 other payment form; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.nds18 -%}
СУММА НДС {% if opts.nds20 %}20%{% else %}18%{% endif %} ~>~{{ doc.nds18 | sum }}{# 1102 VAT at the base rate; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.nds10 -%}
СУММА НДС 10% ~>~{{ doc.nds10 | sum }}{# 1103 VAT at 10%; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.nds0 -%}
СУММА С НДС 0% ~>~{{ doc.nds0 | sum }}{# 1104 settlement at 0% VAT; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.ndsNo -%}
СУММА БЕЗ НДС ~>~{{ doc.ndsNo | sum }}{# 1105 settlement without VAT; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.nds18118 -%}
СУММА НДС {% if opts.nds20 %}20/120{% else %}18/118{% endif %} ~>~{{ doc.nds18118 | sum }}{# 1106 VAT at the base calculated rate; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.nds10110 -%}
СУММА НДС 10/110 ~>~{{ doc.nds10110 | sum }}{# 1107 VAT at 10/110; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.paymentAgentTypes is defined -%}
{{ lines::agents(types=doc.paymentAgentTypes) }}{# 1057 agent sign; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.operatorPhoneToTransfer is defined -%}
ТЛФ. ОП. ПЕРЕВОДА ~>~{{ lines::joined(list=doc.operatorPhoneToTransfer) }}{# 1021 cashier; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.paymentAgentOperation -%}
ОП. АГЕНТА ~>~{{ doc.paymentAgentOperation }}{# 1044 operation of the payment agent; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.paymentAgentPhone is defined -%}
ТЛФ. ПЛ. АГЕНТА ~>~{{ lines::joined(list=doc.paymentAgentPhone) }}{# 1073 phone of the payment agent; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.operatorToReceivePhone is defined -%}
ТЛФ. ОП. ПР. ПЛАТЕЖА ~>~{{ lines::joined(list=doc.operatorToReceivePhone) }}{# 1021 cashier; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.operatorTransferName -%}
ОПЕРАТОР ПЕРЕВОДА ~>~{{ doc.operatorTransferName }}{# 1021 cashier; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.operatorTransferAddress -%}
АДР. ОП. ПЕРЕВОДА ~>~{{ doc.operatorTransferAddress }}{# 1021 cashier; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.operatorTransferInn -%}
ИНН ОП. ПЕРЕВОДА ~>~{{ doc.operatorTransferInn }}{# 1021 cashier; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.providerPhone is defined -%}
ТЛФ. ПОСТ. ~>~{{ lines::joined(list=doc.providerPhone) }}{# 1171 phone of the provider; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.fnsSiteUrl -%}
САЙТ ФНС ~>~{{ doc.fnsSiteUrl }}{# 1060 site of the tax service; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.property -%}
{{ doc.property }}{# 1192 additional requisite of the receipt; printed as the markup line the layout expects #}
{% endif -%}
{% if doc.properties is defined -%}
{% for p in doc.properties -%}
{{ p.name }} = {{ p.value }}{# 1084 additional user requisite; printed as the markup line the layout expects #}
{% endfor -%}
{% endif -%}
ФД ~>~{{ doc.fiscalDocumentNumber }}{# 1040 document number; printed as the markup line the layout expects #}
ФН ~>~{{ doc.fiscalDriveNumber }}{# 1041 number of the fiscal drive; printed as the markup line the layout expects #}
ФП ~>~{{ doc.fiscalSign | format_fiscal_sign }}{# 1077 fiscal sign of the document; printed as the markup line the layout expects #}
~|C[QR]~t={{ doc.dateTime | date(format="%Y%m%dT%H%M") }}&s={{ doc.totalSum | sum }}&fn={{ doc.fiscalDriveNumber }}&i={{ doc.fiscalDocumentNumber }}&fp={{ doc.fiscalSign }}&n={{ doc.operationType }}{# 1020 total; printed as the markup line the layout expects #}





)";

// Formats an integer in hundredths as decimal text with two fraction digits.
std::expected<json, std::string> sum_filter(const json& v, const json&) {
  // Non-integers, and unsigned values above INT64_MAX that do not fit std::int64_t, are returned
  // unchanged and printed as they are.
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
    return v;
  const std::int64_t k = v.get<std::int64_t>();
  // Negating in unsigned arithmetic turns INT64_MIN into 9223372036854775808 without signed
  // overflow.
  std::uint64_t m = k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
  // The magnitude's digits are formatted without a sign, which is added back at the end.
  std::string digits = std::to_string(m);
  while (digits.size() < 3) digits.insert(0, 1, '0');
  // Padding to at least three digits keeps a units digit before the point: 5 becomes "005" and
  // then "0.05", and 20002 becomes "200.02".
  digits.insert(digits.size() - 2, 1, '.');
  // The sign goes in front of the padded digits, so -5 gives "-0.05".
  return (k < 0 ? "-" : "") + digits;
}

// Pads an unsigned integer with leading zeros to at least ten digits, so an unsigned 45 becomes
// "0000000045". Longer numbers keep all their digits, and any other value is returned as given.
std::expected<json, std::string> fiscal_sign_filter(const json& v, const json&) {
  if (!v.is_number_unsigned()) return v;
  std::string digits = std::to_string(v.get<std::uint64_t>());
  while (digits.size() < 10) digits.insert(0, 1, '0');
  return digits;
}

// Builds the registry shared by both benchmarks: an escaper for names ending in "ptl", two
// filters, the three templates, then finalize(). Any error is printed and the process aborts, so
// no benchmark runs on an incomplete registry.
template_engine::Registry make_registry() {
  template_engine::Registry r;
  // Doubles every tilde, so "a~b" becomes "a~~b", and a text without tildes is appended whole.
  r.add_escaper("ptl", [](std::string_view text, std::string& out) {
    // Each search starts on the rest of the text after the last tilde found, so the added tilde is
    // never scanned again.
    for (std::size_t tilde; (tilde = text.find('~')) != std::string_view::npos;) {
      // Copies the text up to and including the tilde, then appends the second one.
      out.append(text.data(), tilde + 1);
      out += '~';
      text.remove_prefix(tilde + 1);
    }
    out += text;
  });
  // The filter names are checked against the templates only by finalize(), so they only need to be
  // registered before it.
  r.add_filter("sum", sum_filter);
  r.add_filter("format_fiscal_sign", fiscal_sign_filter);
  // Generic, so one lambda checks both the results of add_template and finalize().
  auto check = [](auto result) {
    if (!result) {
      std::cerr << result.error().to_string() << "\n";
      std::abort();
    }
  };
  // Added in import order here, but any order works, because imports are resolved only by
  // finalize().
  check(r.add_template("dictionary.ptl", kDictionary));
  check(r.add_template("lines.ptl", kLines));
  check(r.add_template("receipt.ptl", kReceipt));
  // Aborts if resolving fails, for example when an imported template or a used filter is missing.
  check(r.finalize());
  return r;
}

// Builds a receipt context with `items` goods rows whose fields vary with the row index, so that
// different branches of the goods-row block are taken.
json make_receipt(int items) {
  json list = json::array();
  for (int i = 0; i < items; ++i) {
    // Prices and sums are integers in hundredths for the sum filter, and quantity alternates
    // between the float 1.5 and the integer 2. paymentType cycles 1 to 4, and the receipt skips
    // its line for 4. nds cycles 1 to 6, so vat prints a rate line for 1 to 4, the rate alone for
    // 5 and nothing for 6.
    json item = {{"name", "Товар номер " + std::to_string(i) + " ~ упаковка"},
                 {"price", 10000 + i},
                 {"quantity", i % 3 == 0 ? json(1.5) : json(2)},
                 {"sum", 20000 + 2 * i},
                 {"paymentType", i % 4 + 1},
                 {"productType", i % 13 + 1},
                 {"nds", i % 6 + 1}};
    // Every second row has a unit, printed after the quantity.
    if (i % 2 == 0) item["unit"] = "шт";
    // On every third row, vat also prints a quantity line with the unit VAT whenever nds is below
    // 5.
    if (i % 3 == 0) {
      item["ndsSum"] = 3333;
      item["unitNds"] = 1667;
    }
    // Every tenth row carries agent types, agent phones printed through lines::joined, a provider
    // INN inside paymentAgentData, and its own providerInn.
    if (i % 10 == 0) {
      item["paymentAgentTypes"] = {2, 4};
      item["paymentAgentData"] = {{"agentPhone", {"+79990000001", "+79990000002"}},
                                  {"paymentProviderInn", "7700000000"}};
      item["providerInn"] = "7711111111";
    }
    list.push_back(std::move(item));
  }
  // code 3 is not 4, so the receipt's other heading is chosen. buyerPhoneOrEmail contains "@", so
  // the e-mail label is printed. nds10 is 0, which is false, so its totals line is skipped.
  // opts.nds20 selects the rate texts in the dictionary and the totals.
  return {{"doc",
           {{"code", 3}, {"user", "ООО \"Ромашка\""}, {"userInn", "7712345678"},
            {"dateTime", "2021-03-04T05:06:07"}, {"operationType", 1}, {"taxationType", 1},
            {"operator", "Иванов И.И."}, {"kktRegId", "0000000001012345"},
            {"retailAddress", "г. Москва, ул. Ленина, д. 1"}, {"retailPlace", "Магазин"},
            {"buyerPhoneOrEmail", "buyer@example.ru"}, {"items", list}, {"totalSum", 2009900},
            {"cashTotalSum", 1000000}, {"ecashTotalSum", 1009900}, {"nds18", 3333},
            {"nds10", 0}, {"fnsSiteUrl", "www.nalog.gov.ru"},
            {"properties", {{{"name", "склад"}, {"value", "1"}}}},
            {"fiscalDocumentNumber", 3}, {"fiscalDriveNumber", "9999078900012345"},
            {"fiscalSign", 45}}},
          {"opts", {{"nds20", true}}}};
}

// Measures rendering the 100-row receipt; the context is built once, outside the timed loop.
void BM_RenderReceipt100Items(benchmark::State& state) {
  // A function-local static builds the registry on the first call only, so parsing and resolving
  // stay out of the measured time.
  static const template_engine::Registry registry = make_registry();
  const json context = make_receipt(100);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each iteration renders into a new string, so allocating the output is part of the measured
    // cost.
    auto out = registry.render("receipt.ptl", context);
    if (!out) {
      // A failed render ends the benchmark with the error text instead of timing the error path.
      state.SkipWithError(out.error().to_string().c_str());
      return;
    }
    // Only the last size is kept; every iteration renders the same context.
    bytes = out->size();
    // Keeps the rendered result observable, so the render cannot be optimized away.
    benchmark::DoNotOptimize(out);
  }
  // Reports the source size of the receipt template next to the size of its rendered text.
  state.counters["template_bytes"] = static_cast<double>(std::char_traits<char>::length(kReceipt));
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderReceipt100Items)->Unit(benchmark::kMicrosecond);

// Measures building a whole registry: constructing it with the standard filters and tests, parsing
// the three templates and resolving them in finalize().
void BM_ParseAndResolve(benchmark::State& state) {
  for (auto _ : state) {
    // A failure inside make_registry aborts the process instead of being reported through state.
    auto r = make_registry();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseAndResolve)->Unit(benchmark::kMicrosecond);

}  // namespace
