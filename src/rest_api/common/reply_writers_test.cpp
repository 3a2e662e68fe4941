// The reply writers of single values: the success envelope per writer, how each writes an
// absent value, escaping, the 32-bit number layout, dictionary rows, and errors handed on whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "backend/response.hpp"
#include "rest_api/common/writers.hpp"

namespace rest_api::common::reply_writers_test {

using storage_routes::DictionaryEntry;
using storage_routes::write_dictionary_reply;
using storage_routes::write_sync_state_reply;

using Address = std::optional<std::optional<OfdAddress>>;

// Each case pairs a writer call with the exact body it must produce. Per writer, it covers the
// absent value, null and a full value.
TEST(ReplyWriters, SuccessBodies) {
  // Only currentMedia is set, so the reply must carry that key alone.
  KktConnectionInfo media_only;
  media_only.currentMedia = kkt_config::ConnectionMedia::WIFI;
  // Every field is set. The expected body lists the keys in the order serialize writes them.
  KktConnectionInfo full{"/dev/ttyS0", "COM3", "192.168.1.5:5555", kkt_config::ConnectionMedia::BLUETOOTH, false,
                         std::vector{kkt_config::ConnectionMedia::WIRE, kkt_config::ConnectionMedia::WIFI}};
  // emplace leaves an engaged but empty list. It must still be written, as [], rather than
  // dropped.
  KktConnectionInfo no_radios;
  no_radios.radioDevices.emplace();
  // Only the title is set. The absent id writes as null, while the absent value keys and
  // fractional are omitted.
  DictionaryEntry bare;
  bare.title = "шт";
  DictionaryEntry text{7, "кг", std::nullopt, "Килограмм", true};
  // 4294967295 checks that the numeric value is written as a plain unsigned integer. The id -1
  // checks a signed id.
  DictionaryEntry number{-1, std::nullopt, 4294967295U, "НДС 20%", false};
  // Both values are present, so "value" appears twice, text before number. The absent fractional
  // is left out.
  DictionaryEntry both{0, "a", 2, "b", std::nullopt};

  struct Case {
    std::function<std::string()> write;
    std::string body;
  };
  // The outer optional of Address decides whether "response" appears; the inner one decides null
  // against a record. Port 70000 passes through above 65535. write_ok_reply writes null for an
  // absent text, while write_value_reply drops the key. 0.333333343F comes back as 0.33333334, the
  // shortest digits that read back as the same float. 1e-7 is below 1e-5 and takes an exponent.
  // NaN and infinity write as null.
  const Case cases[] = {
      // Addresses: none, empty, a record whose absent parts are null.
      {[] { return write_ofd_address_reply(Address{}); }, R"({"status":"ok"})"},
      {[] { return write_ofd_address_reply(Address{std::optional<OfdAddress>{}}); }, R"({"status":"ok","response":null})"},
      {[] { return write_ofd_address_reply(Address{OfdAddress{"ofd.ru", std::nullopt}}); },
       R"({"status":"ok","response":{"address":"ofd.ru","port":null}})"},
      {[] { return write_ofd_address_reply(Address{OfdAddress{std::nullopt, 70000}}); },
       R"({"status":"ok","response":{"address":null,"port":70000}})"},
      {[] { return write_ofd_address_reply(Address{OfdAddress{}}); },
       R"({"status":"ok","response":{"address":null,"port":null}})"},
      // Connection settings: present fields only, {} when none, no response when absent.
      {[&] { return write_connection_info_reply(media_only); }, R"({"status":"ok","response":{"currentMedia":"WIFI"}})"},
      {[] { return write_connection_info_reply(KktConnectionInfo{}); }, R"({"status":"ok","response":{}})"},
      {[] { return write_connection_info_reply(std::optional<KktConnectionInfo>{}); }, R"({"status":"ok"})"},
      {[&] { return write_connection_info_reply(no_radios); }, R"({"status":"ok","response":{"radioDevices":[]}})"},
      {[&] { return write_connection_info_reply(full); },
       R"({"status":"ok","response":{"wiredSerialConnectionName":"/dev/ttyS0","bluetoothSerialConnectionName":"COM3",)"
       R"("wifiTcpConnectionAddress":"192.168.1.5:5555","currentMedia":"BLUETOOTH","connectionStatus":false,)"
       R"("radioDevices":["WIRE","WIFI"]}})"},
      // Texts: null against no key; escapes for the quotation mark, backslash and line feed only.
      {[] { return write_ok_reply(std::optional<std::string>{}); }, R"({"status":"ok","response":null})"},
      {[] { return write_value_reply(std::optional<std::string>{}); }, R"({"status":"ok"})"},
      {[] { return write_ok_reply(std::optional<std::string>{""}); }, R"({"status":"ok","response":""})"},
      {[] { return write_value_reply(std::optional<std::string>{"1.2.9"}); }, R"({"status":"ok","response":"1.2.9"})"},
      {[] { return write_ok_reply(std::optional<std::string>{"a\"b\\c\nd/é"}); },
       R"({"status":"ok","response":"a\"b\\c\nd/é"})"},
      {[] { return write_value_reply(std::optional<std::string>{"Касса №1\t"}); },
       R"({"status":"ok","response":"Касса №1\t"})"},
      // Sync state: the shortest 32-bit form, always with a fraction part or an exponent.
      {[] { return write_sync_state_reply(std::optional<float>{1.0F}); }, R"({"status":"ok","response":1.0})"},
      {[] { return write_sync_state_reply(std::optional<float>{0.25F}); }, R"({"status":"ok","response":0.25})"},
      {[] { return write_sync_state_reply(std::optional<float>{0.0F}); }, R"({"status":"ok","response":0.0})"},
      {[] { return write_sync_state_reply(std::optional<float>{0.5F}); }, R"({"status":"ok","response":0.5})"},
      {[] { return write_sync_state_reply(std::optional<float>{0.1F}); }, R"({"status":"ok","response":0.1})"},
      {[] { return write_sync_state_reply(std::optional<float>{1e-7F}); }, R"({"status":"ok","response":1e-7})"},
      {[] { return write_sync_state_reply(std::optional<float>{100.0F}); }, R"({"status":"ok","response":100.0})"},
      {[] { return write_sync_state_reply(std::optional<float>{0.333333343F}); },
       R"({"status":"ok","response":0.33333334})"},
      {[] { return write_sync_state_reply(std::optional<float>{std::nullopt}); }, R"({"status":"ok","response":null})"},
      {[] { return write_sync_state_reply(std::optional<float>{std::nanf("")}); }, R"({"status":"ok","response":null})"},
      {[] { return write_sync_state_reply(std::optional<float>{std::numeric_limits<float>::infinity()}); },
       R"({"status":"ok","response":null})"},
      // Dictionaries: absent list, empty list, entries with the two "value" keys.
      {[] { return write_dictionary_reply(std::optional<std::vector<DictionaryEntry>>{}); }, R"({"status":"ok"})"},
      {[] { return write_dictionary_reply(std::vector<DictionaryEntry>{}); }, R"({"status":"ok","response":[]})"},
      {[&] { return write_dictionary_reply(std::vector{bare, text, number, both}); },
       R"({"status":"ok","response":[{"id":null,"title":"шт"},)"
       R"({"id":7,"value":"кг","title":"Килограмм","fractional":true},)"
       R"({"id":-1,"value":4294967295,"title":"НДС 20%","fractional":false},)"
       R"({"id":0,"value":"a","value":2,"title":"b"}]})"},
  };
  // EXPECT_EQ keeps going past a failure and names the failing case by its index.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].write(), cases[i].body) << "case " << i;
}

// Every writer must hand an error to the core's reply unchanged, not wrap it in its own envelope.
TEST(ReplyWriters, AnErrorIsAnsweredWithTheEnvelopeOfTheCore) {
  const auto error = [] { return backend::Error::business("Смена должна быть открыта."); };
  const std::string expected = backend::response::reply(error());
  // ASSERT pins the core envelope and stops the test if it differs, since every later comparison
  // relies on it.
  ASSERT_EQ(expected, R"({"status":"error","code":1,"reason":"Смена должна быть открыта."})");
  const std::function<std::string()> writers[] = {
      [&] { return write_ofd_address_reply(std::unexpected(error())); },
      [&] { return write_connection_info_reply(std::unexpected(error())); },
      [&] { return write_ok_reply(std::unexpected(error())); },
      [&] { return write_value_reply(std::unexpected(error())); },
      [&] { return write_sync_state_reply(std::unexpected(error())); },
      [&] { return write_dictionary_reply(std::unexpected(error())); },
  };
  for (std::size_t i = 0; i < std::size(writers); ++i) EXPECT_EQ(writers[i](), expected) << "writer " << i;

  // An error with details keeps them, flat beside the reason.
  const auto io = [] { return backend::Error::io(std::make_error_code(std::errc::permission_denied)); };
  // Compared against the core's own reply rather than a literal, so how details are laid out stays
  // the core's choice.
  EXPECT_EQ(write_ok_reply(std::unexpected(io())), backend::response::reply(io()));
}

}  // namespace rest_api::common::reply_writers_test
