#pragma once
// The FFD 1.2 counters read back from TLV: the counter block of the fiscal drive or the shift
// (1157, 1194), its blocks per kind of settlement (1129-1132), the correction counters (1133 inside
// a block, and 1158, the documents not yet transmitted, of the state report) and their blocks per
// kind (1145 sale, 1146 purchase, 1232 sale return, 1233 purchase return).
//
// Each reader gives the record of the next `length` bytes of `reader` and leaves the cursor after
// them (or at the end, when fewer are left). None fails: unknown tags are skipped (the VAT sums of
// correction blocks among them), a record running past its block ends that block only, a repeated
// tag keeps the last record, and nested blocks are read fresh and replace the member whole.

#include <cstddef>

#include "docs_parser/ffd4/counters.hpp"
#include "tlv/buf_reader.hpp"

namespace transform {

docs_parser::ffd4::FiscalDriveSumReport read_sum_report_ffd12(tlv::BufReader& reader, std::size_t length);
docs_parser::ffd4::OperationSumReport read_operation_sum_ffd12(tlv::BufReader& reader, std::size_t length);
docs_parser::ffd4::CorrectionSumReport read_correction_sum_ffd12(tlv::BufReader& reader, std::size_t length);
docs_parser::ffd4::OperationCorrectionSumReport read_operation_correction_sum_ffd12(tlv::BufReader& reader,
                                                                                  std::size_t length);

}  // namespace transform
