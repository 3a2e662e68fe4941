#pragma once
// FFD 1.05 documents to what the fiscal drive registers: begin parameters, TLV records, finish
// parameters. Every field is optional and an absent one is not written; the writers never fail.
//
// The FFD version 1209 comes first when documentFormatVersion is present and not 3; version 3
// documents carry no 1209, and their registration reports leave out 1221, 1207, 1193, 1126 and
// 1017 as well.

#include <cstdint>

#include "docs_parser/ffd2/document.hpp"
#include "tlv/tlv_buffer.hpp"
#include "transform/document_tlv.hpp"

namespace transform {

// begin 00; finish: userInn (12), kktRegId (20), taxation systems mask, operating modes.
DocumentTlv write_registration_report_ffd105(const docs_parser::ffd2::FiscalReport& report);
// The registration records plus one 1101 per correctionReasonCodeEx. begin: 01 when the drive is
// being replaced (correctionReasonCode 1), else 02; finish: the registration's 34 bytes, then
// correctionReasonCode (00 when absent) unless it is 1.
DocumentTlv write_reregistration_report_ffd105(const docs_parser::ffd2::FiscalReportCorrection& report);
DocumentTlv write_open_shift_ffd105(const docs_parser::ffd2::OpenShift& report);
DocumentTlv write_state_report_ffd105(const docs_parser::ffd2::CurrentStateReport& report);
// finish: operationType, then the low 40 bits of totalSum little-endian; the drive adds 1020 and
// 1054 from them. The switches, decided by the caller, allow 1009 and 1187.
DocumentTlv write_receipt_ffd105(const docs_parser::ffd2::Receipt& receipt, bool write_address,
                                 bool write_place);
DocumentTlv write_correction_receipt_ffd105(const docs_parser::ffd2::ReceiptCorrection& receipt,
                                            bool write_address, bool write_place);
DocumentTlv write_close_shift_ffd105(const docs_parser::ffd2::CloseShift& report);
// finish: kktRegId (20).
DocumentTlv write_close_fs_ffd105(const docs_parser::ffd2::CloseArchive& report);

// Appends one goods row as STLV 1059 (productCodeRaw and mark are not written).
void write_item_ffd105(const docs_parser::ffd2::Item& item, tlv::TlvBuffer& out);

}  // namespace transform
