#pragma once
// FFD 1.05 documents read back from the TLV the register or the fiscal drive's archive hands out.
//
// The input starts with one outer record: tag = document type, value = the document's records.
// The reader never fails on what is inside: unknown tags (also valid tags another kind holds) are
// passed over, the last of a repeated single field wins, list fields collect every record, and a
// record running past its container ends that container only. Date-times come back in UTC.
// Pick this reader when transform::ffd_version is anything but 4.

#include <cstddef>
#include <optional>
#include <span>

#include "docs_parser/ffd2/document.hpp"
#include "tlv/buf_reader.hpp"

namespace transform {

// The document of `tlv`, or nothing when the outer record is not whole (fewer than 4 bytes, an
// outer length of 0 or past the end) or its tag is no document type (1-6, 11, 21, 31, 41). Bytes
// after the outer record are not looked at. `code` holds the outer tag.
std::optional<docs_parser::ffd2::Document> parse_document_ffd105(std::span<const std::uint8_t> tlv);

// The walks of one kind: each fills `report` (holding only `code`) from the next `length` bytes of
// `reader`, the outer value, and leaves the cursor after them.
void read_registration_report_ffd105(tlv::BufReader& reader, docs_parser::ffd2::FiscalReport& report,
                                     std::size_t length);
// Also settles the reasons: the smallest 1101 value becomes correctionReasonCode and the others,
// ascending, stay in correctionReasonCodeEx; without any 1101 both stay absent.
void read_reregistration_report_ffd105(tlv::BufReader& reader,
                                       docs_parser::ffd2::FiscalReportCorrection& report, std::size_t length);
void read_open_shift_ffd105(tlv::BufReader& reader, docs_parser::ffd2::OpenShift& report, std::size_t length);
void read_state_report_ffd105(tlv::BufReader& reader, docs_parser::ffd2::CurrentStateReport& report,
                              std::size_t length);
void read_close_shift_ffd105(tlv::BufReader& reader, docs_parser::ffd2::CloseShift& report, std::size_t length);
void read_close_fs_ffd105(tlv::BufReader& reader, docs_parser::ffd2::CloseArchive& report, std::size_t length);

// One user property (STLV 1084): name 1085, value 1086; both absent when neither is there.
void read_user_property(tlv::BufReader& reader, docs_parser::ffd2::Property& property, std::size_t length);

}  // namespace transform
