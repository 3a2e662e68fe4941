#pragma once
// FFD 1.2 documents to what the fiscal drive registers: begin parameters, TLV records, finish
// parameters. Every field is optional and an absent one is not written; the writers never fail.
//
// Unlike FFD 1.05, no 1209 is written (the registration begin parameters carry the version 04),
// 1009 and 1187 are always written when present, and every kind but the receipts carries an
// additional requisite: a text tag when non-empty, and a data tag holding the bytes of a Base64
// field when it decodes to at least one byte.

#include <cstdint>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/reports.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "tlv/tlv_buffer.hpp"
#include "transform/document_tlv.hpp"

namespace transform {

// begin 00 04; finish (47 bytes): userInn (12), kktRegId (20), taxation systems, operating modes,
// further signs, then "000000000000" when offline or ofdInn (12).
DocumentTlv write_registration_report_ffd12(const docs_parser::ffd4::FiscalReport& report);
// begin 01 04 when correctionReasonCodes holds 0 (drive replaced), else 02 04; finish: the
// registration's 47 bytes, then the reason codes as a u32 mask.
DocumentTlv write_reregistration_report_ffd12(const docs_parser::ffd4::FiscalReportCorrection& report);
DocumentTlv write_open_shift_ffd12(const docs_parser::ffd4::OpenShift& report);
DocumentTlv write_state_report_ffd12(const docs_parser::ffd4::CurrentStateReport& report);
// finish: operationType, then the low 40 bits of totalSum little-endian.
DocumentTlv write_receipt_ffd12(const docs_parser::ffd4::Receipt& receipt);
DocumentTlv write_correction_receipt_ffd12(const docs_parser::ffd4::ReceiptCorrection& receipt);
DocumentTlv write_close_shift_ffd12(const docs_parser::ffd4::CloseShift& report);
// finish: kktRegId (20).
DocumentTlv write_close_fs_ffd12(const docs_parser::ffd4::CloseArchive& report);

// Appends STLV 1256, empty when the buyer has no fields.
void write_buyer_ffd12(const docs_parser::ffd4::Buyer& buyer, tlv::TlvBuffer& out);
// Appends STLV 1270.
void write_operational_requisite_ffd12(const docs_parser::ffd4::Operation& operation, tlv::TlvBuffer& out);
// Appends one STLV tagged `tag` when `use_tag` is on, otherwise 1261 (receipts pass 1261, goods
// items 1260).
void write_industry_requisite_ffd12(const docs_parser::ffd4::SpecificProperty& property, bool use_tag,
                                    std::uint16_t tag, tlv::TlvBuffer& out);
// Appends one goods row as STLV 1059.
void write_item_ffd12(const docs_parser::ffd4::Item& item, tlv::TlvBuffer& out);

}  // namespace transform
