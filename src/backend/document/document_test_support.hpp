#pragma once
// For the stored-document tests: a connected cash box with its drive and a signed-in cashier put
// straight into the database and the session, documents of every kind with their identifying
// fields, and the catalogue rows the item rows copy from.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "backend/test_support.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/fiscal_document.hpp"
#include "kkt_device/test_support.hpp"

namespace backend::document::testing {

using backend::testing::TestBackend;

// The drive of the emulated register, which a connected cash box has as its current drive.
inline constexpr std::string_view kDriveNumber = "9999078900012345";
inline constexpr std::string_view kDateTime = "2024-03-05T10:20:30";
inline constexpr std::int64_t kDateTimestamp = 1709634030;  // kDateTime read as UTC
// The seeded default coworker, who signs in.
inline constexpr std::int64_t kCashierId = 1;

// Cash box 1 with drive row 1 (kDriveNumber, current) in the database; the session connected to
// them, with the cashier signed in unless told otherwise.
inline void connect_cash_box(TestBackend& tb, bool sign_in = true) {
  tb.exec(
      "INSERT INTO cashbox (id, number, model) VALUES (1, '00000000000000012345', 'model');"
      "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, '" +
      std::string(kDriveNumber) + "', 1);");
  tb.backend.session->connect({1, 1});
  if (sign_in) tb.backend.session->set_coworker(kCashierId);
}

// A document of kind `Kind` (the place in the document variant) with the four identifying fields
// and, where its record has them, shift 12, operation type 2, correction type 1 and a total sum.
template <class Doc, std::size_t Kind>
Doc identified_document(std::string_view drive = kDriveNumber, std::uint32_t number = 7) {
  std::variant_alternative_t<Kind, typename Doc::variant> r;
  r.fiscalDriveNumber = std::string(drive);
  r.fiscalDocumentNumber = number;
  r.code = Doc::document_types[Kind];
  r.dateTime = std::string(kDateTime);
  if constexpr (requires { r.shiftNumber; }) r.shiftNumber = 12;
  if constexpr (requires { r.operationType; }) r.operationType = 2;
  if constexpr (requires { r.correctionType; }) r.correctionType = 1;
  if constexpr (requires { r.totalSum; }) r.totalSum = 5000;
  return Doc(std::move(r));
}

// The session error an error is, if it is one.
inline std::optional<SessionError> session_error(const Error& error) {
  if (const auto* session = error.get<SessionError>()) return *session;
  return std::nullopt;
}

// The JSON text a document (or any record) is stored as.
using kkt_device::testing::json_of;
// The same of the document of either version.
inline std::string json_of_any(const kkt_commands::FiscalDocument& document) {
  return std::visit([](const auto& d) { return json_of(d); }, document);
}

// Catalogue rows of cash box 1: agent 1 (back-office id 501), supplier 1 (601), a local good 1
// naming both, and good 2 synchronised from the back office (back-office id 777).
inline void add_catalogue(TestBackend& tb) {
  tb.exec(
      "INSERT INTO agent (id, cashbox_id, backoffice_id, type_id) VALUES (1, 1, 501, 1);"
      "INSERT INTO supplier (id, cashbox_id, backoffice_id, name) VALUES (1, 1, 601, 'Поставщик');"
      "INSERT INTO good (id, cashbox_id, backoffice_id, type_id, unit_id, kind_id, name, code, barcode, sno_id, nds_id,"
      " purchase_cost, markup, cost, agent_id, supplier_id) VALUES"
      " (1, 1, NULL, 2, 11, 1, 'Чай местный', 'C-1', '4600000000001', 1, 7, 9000, 20, 10800, 1, 1),"
      " (2, 1, 777, 2, NULL, NULL, 'Кофе', NULL, NULL, NULL, NULL, NULL, NULL, 12000, NULL, NULL);");
}

}  // namespace backend::document::testing
