#pragma once
// The FFD 1.05 totals counters read back from TLV: a counter block (1157 fiscal drive, 1194 shift,
// 1158 not yet transmitted), its four blocks per kind of settlement (1129-1132) and the correction
// counters (1133 with 1145 and 1146).
//
// Every reader fills the record it is given (expected all absent) from the next `length` bytes of
// `reader` and leaves the cursor after them (or at the end, when fewer are left). None fails:
// unknown tags are passed over, a record running past its block ends that block only, a repeated
// tag keeps the last record, and a nested block is always read fresh and replaces the field whole.
// The 20 % fields are never set.

#include <cstddef>

#include "docs_parser/ffd2/counters.hpp"
#include "tlv/buf_reader.hpp"

namespace transform {

void read_sum_report_ffd105(tlv::BufReader& reader, docs_parser::ffd2::FiscalDriveSumReport& report,
                            std::size_t length);
void read_operation_sum_ffd105(tlv::BufReader& reader, docs_parser::ffd2::OperationSumReport& report,
                               std::size_t length);
void read_operation_correction_sum_ffd105(tlv::BufReader& reader,
                                          docs_parser::ffd2::OperationCorrectionSumReport& report,
                                          std::size_t length);

}  // namespace transform
