// Fuzz target of everything that reads bytes the register hands back: the whole-document readers
// of both versions, their nested readers on their own, the product code and the archive's fixed
// answers. Every input goes through all of them. Besides crashes and sanitizer reports it checks
// that both versions agree on whether the bytes hold a document, that every record read back
// writes valid JSON, and that the nested readers leave the cursor after the value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "transform/blocks.hpp"
#include "transform/counters_ffd105.hpp"
#include "transform/counters_ffd12.hpp"
#include "transform/ffd105_reader.hpp"
#include "transform/ffd12_reader.hpp"
#include "transform/fs_archive.hpp"
#include "transform/items_ffd105.hpp"
#include "transform/items_ffd12.hpp"
#include "transform/product_code.hpp"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

template <class Record>
void check_json(const Record& record) {
    std::string out;
    record.serialize(out);
    check(nlohmann::json::accept(out));
}

// Runs a nested reader over the whole input, and over a length past its end.
template <class Read>
void nested(std::span<const std::uint8_t> bytes, Read read) {
    tlv::BufReader reader(bytes);
    read(reader, bytes.size());
    check(reader.empty());
    tlv::BufReader past(bytes);
    read(past, bytes.size() + 7);
    check(past.empty());
}

void documents(std::span<const std::uint8_t> bytes) {
    const auto ffd105 = transform::parse_document_ffd105(bytes);
    const auto ffd12 = transform::parse_document_ffd12(bytes);
    check(ffd105.has_value() == ffd12.has_value());
    if (ffd105) {
        check(ffd105->index() == ffd12->index());
        check_json(*ffd105);
        check_json(*ffd12);
    }
    (void)transform::ffd_version(bytes);
}

void nested_readers(std::span<const std::uint8_t> bytes) {
    nested(bytes, [](tlv::BufReader& r, std::size_t n) {
        docs_parser::ffd2::Item item;
        transform::read_item_ffd105(r, item, n);
        check_json(item);
    });
    nested(bytes, [](tlv::BufReader& r, std::size_t n) { check_json(transform::read_item_ffd12(r, n)); });
    nested(bytes, [](tlv::BufReader& r, std::size_t n) {
        docs_parser::ffd2::FiscalDriveSumReport report;
        transform::read_sum_report_ffd105(r, report, n);
        check_json(report);
    });
    nested(bytes, [](tlv::BufReader& r, std::size_t n) { check_json(transform::read_sum_report_ffd12(r, n)); });
    nested(bytes, [](tlv::BufReader& r, std::size_t n) { check_json(transform::read_correction_sum_ffd12(r, n)); });
    (void)transform::parse_product_code(bytes);
}

void archive(std::span<const std::uint8_t> bytes) {
    // A 0x40 answer: type, confirmation flag, data.
    if (bytes.size() >= 2) {
        const auto document = transform::parse_archive_document(bytes[0], bytes.subspan(2));
        if (document) check(document->code == bytes[0]);
    }
    // Every decoder with whatever length it is given.
    for (auto decoder : {transform::parse_archive_registration, transform::parse_archive_reregistration,
                         transform::parse_archive_shift_report, transform::parse_archive_state_report,
                         transform::parse_archive_receipt, transform::parse_archive_close_fs}) {
        transform::FsArchiveDocument document;
        decoder(document, bytes);
    }
    const auto confirmation =
        transform::parse_ofd_confirmation(bytes.first(std::min(bytes.size(), transform::kOfdConfirmationSize)));
    if (confirmation) check(confirmation->ofdFiscalSign->size() == 36);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    documents(bytes);
    nested_readers(bytes);
    archive(bytes);
    return 0;
}
