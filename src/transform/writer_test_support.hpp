#pragma once
// What the tests of the document writers of both versions share: the expected bytes and their
// comparison.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tlv/test_hex.hpp"
#include "transform/document_tlv.hpp"

namespace transform::test {

// The expected bytes come from testdata/make_golden.py, which builds them from the documents of the
// tests without the writers' code.
#include "transform/testdata/golden_tlv.inc"

using Strings = std::vector<std::string>;
using Codes = std::vector<std::uint32_t>;

// Each of the three parts of `got` against the hex text given for it.
inline void expect_document(const DocumentTlv& got, const char* begin, const char* tlv, const char* finish) {
    EXPECT_EQ(tlv::test::to_hex(got.begin), tlv::test::to_hex(tlv::test::hex(begin)));
    EXPECT_EQ(tlv::test::to_hex(got.tlv), tlv::test::to_hex(tlv::test::hex(tlv)));
    EXPECT_EQ(tlv::test::to_hex(got.finish), tlv::test::to_hex(tlv::test::hex(finish)));
}

}  // namespace transform::test

// `got` against the golden document `name` (kReg105 and the like, without the k).
#define EXPECT_GOLDEN(got, name)                                                                   \
    ::transform::test::expect_document(got, ::transform::test::k##name##_begin,                    \
                                       ::transform::test::k##name##_tlv, ::transform::test::k##name##_finish)
