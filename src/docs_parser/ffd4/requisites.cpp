/*
 * Gives the five requisite groups declared in the header their JSON form: one schema per group
 * lists each member, its key and its position. Every read and write is delegated to
 * json_read::read_record and json_write::write_record. The date fields are plain string entries,
 * so no date format is checked on the way in or out.
 */
#include "docs_parser/ffd4/requisites.hpp"

#include <tuple>

#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd4 {
namespace {

using json_read::field;

struct BuyerSchema {
  using Record = Buyer;
  static constexpr std::string_view name = "Buyer";
  // Seven entries, each key spelled like its member, in declaration order.
  static constexpr auto fields = std::tuple{
      field<&Record::buyer>("buyer"),
      field<&Record::buyerInn>("buyerInn"),
      field<&Record::buyerBirthday>("buyerBirthday"),
      field<&Record::citizenship>("citizenship"),
      field<&Record::documentCode>("documentCode"),
      field<&Record::document>("document"),
      field<&Record::buyerAddress>("buyerAddress"),
  };
};

struct CorrectionBaseSchema {
  using Record = CorrectionBase;
  static constexpr std::string_view name = "CorrectionBase";
  static constexpr auto fields = std::tuple{
      field<&Record::correctionDate>("correctionDate"),
      field<&Record::documentNumber>("documentNumber"),
  };
};

struct OperationSchema {
  using Record = Operation;
  static constexpr std::string_view name = "Operation";
  // id is the only member among the five groups that is not text; it is a single byte and sits
  // second in the array form.
  static constexpr auto fields = std::tuple{
      field<&Record::dateTime>("dateTime"),
      field<&Record::id>("id"),
      field<&Record::data>("data"),
  };
};

struct UserPropertySchema {
  using Record = UserProperty;
  static constexpr std::string_view name = "UserProperty";
  static constexpr auto fields = std::tuple{
      field<&Record::name>("name"),
      field<&Record::value>("value"),
  };
};

struct SpecificPropertySchema {
  using Record = SpecificProperty;
  static constexpr std::string_view name = "SpecificProperty";
  // The row tests read ["a","2024-01-02","3","v"] through this order into executiveBody "a",
  // documentDate "2024-01-02", documentNumber "3" and value "v".
  static constexpr auto fields = std::tuple{
      field<&Record::executiveBody>("executiveBody"),
      field<&Record::documentDate>("documentDate"),
      field<&Record::documentNumber>("documentNumber"),
      field<&Record::value>("value"),
  };
};

}  // namespace

// Returns whatever read_record produces for the buyer schema; nothing is added here.
Result<Buyer> Buyer::deserialize(const JsonValue& value) { return json_read::read_record<BuyerSchema>(value); }
// Appends the buyer object to out without clearing it.
void Buyer::serialize(std::string& out) const { json_write::write_record<BuyerSchema>(out, *this); }

Result<CorrectionBase> CorrectionBase::deserialize(const JsonValue& value) {
  return json_read::read_record<CorrectionBaseSchema>(value);
}
void CorrectionBase::serialize(std::string& out) const { json_write::write_record<CorrectionBaseSchema>(out, *this); }

Result<Operation> Operation::deserialize(const JsonValue& value) {
  return json_read::read_record<OperationSchema>(value);
}
void Operation::serialize(std::string& out) const { json_write::write_record<OperationSchema>(out, *this); }

Result<UserProperty> UserProperty::deserialize(const JsonValue& value) {
  return json_read::read_record<UserPropertySchema>(value);
}
void UserProperty::serialize(std::string& out) const { json_write::write_record<UserPropertySchema>(out, *this); }

Result<SpecificProperty> SpecificProperty::deserialize(const JsonValue& value) {
  return json_read::read_record<SpecificPropertySchema>(value);
}
// Appends like the other serialize methods, leaving earlier content of out in place.
void SpecificProperty::serialize(std::string& out) const {
  json_write::write_record<SpecificPropertySchema>(out, *this);
}

}  // namespace docs_parser::ffd4
