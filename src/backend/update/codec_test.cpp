// The update exchange's encoding: each step undone by its inverse, the request body byte for byte
// for fixed values, the answer read back only with its own signature and salt.

#include "backend/update/codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/base64.hpp"
#include "util/md5.hpp"

namespace backend::update::codec::detail_codec_test {

// Fixed request values: a 7-digit nonce, a 32-hex checksum and a decimal time. The pinned Base64
// body below depends on every character of them.
const UpdateCheckRequest kRequest{"4817265", "9e107d9d372bb6826bd81d3542a419d6", "1700000000"};

// Two releases, one with a multi-byte Cyrillic note and a check mark, one with an empty note.
// Values are in the order id, md5, version, note, critical that the answer signature digests.
UpdateCheckResponse sample_answer() {
  return {"5307",
          "4.1.0",
          {{"42", "0cc175b9c0f1b6a831c399e269772661", "4.1.1", "Исправления печати ✓", "false"},
           {"43", "92eb5ffee6ae2fec3ad71c777531578f", "4.2.0", "", "true"}}};
}

TEST(UpdateCodec, TextStepsAreUndoneByTheirInverse) {
  // Inputs include the empty text, DEL (U+007F, outside the shifted range) and emoji, so non-ASCII
  // scalar values must pass through unshifted.
  const std::vector<std::string> texts = {"", "a", "4817265", "{\"k\":\"v\"}", "Привет, мир ✓ 🙂 ~ \x7f", std::string(97, 'z')};
  // Shift 95 spans the whole printable range (95 characters) and lands back where it started.
  // Shift 1000 wraps to 50 (1000 − 10·95). Rotate 300 exceeds every length and block 64 exceeds
  // most.
  const std::vector<Params> sets = {{0, 1, 0}, {17, 3, 5}, {94, 7, 300}, {95, 2, 1}, {1000, 64, 0}};
  for (const auto& text : texts) {
    for (const auto& params : sets) {
      auto encoded = encode_text(text, params);
      ASSERT_TRUE(encoded) << text;
      auto decoded = decode_text(*encoded, params);
      ASSERT_TRUE(decoded) << text;
      EXPECT_EQ(*decoded, text);
    }
  }
  // The steps: shift within printable ASCII, reverse blocks, rotate left.
  EXPECT_EQ(*encode_text("abcdef", {1, 1, 0}), "bcdefg");
  // `~` is U+007E, the last printable character, so one step forward wraps to U+0020.
  EXPECT_EQ(*encode_text("~", {1, 1, 0}), " ");
  // Blocks of three: `abc`→`cba`, `def`→`fed`, and the short last block `g` stays.
  EXPECT_EQ(*encode_text("abcdefg", {0, 3, 0}), "cbafedg");
  EXPECT_EQ(*encode_text("abcdef", {0, 1, 2}), "cdefab");
  EXPECT_EQ(*encode_text("ж", {50, 1, 0}), "ж");  // non-ASCII stays
  // Byte 0xFF never occurs in well-formed UTF-8, so the step is refused rather than passing the
  // byte on.
  EXPECT_FALSE(encode_text("\xff", {1, 1, 1}));
  // 0xC3 opens a two-byte sequence with nothing after it.
  EXPECT_FALSE(decode_text("\xc3", {1, 1, 1}));
}

TEST(UpdateCodec, InterleavingNeedsThirtyTwoCharactersOnEachSide) {
  const std::string text(40, 't');
  const std::string signature = util::md5_hex("x");
  // 40 text characters plus 32 signature characters give 72. The first pairs alternate text and
  // signature.
  auto mixed = interleave(text, signature);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->substr(0, 4), "t" + signature.substr(0, 1) + "t" + signature.substr(1, 1));
  EXPECT_EQ(mixed->size(), 72u);
  auto parts = split(*mixed);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->text, text);
  EXPECT_EQ(parts->signature, signature);

  // One character short on either side, or 63 characters for `split`, which needs at least 64 to
  // recover 32 pairs.
  EXPECT_FALSE(interleave(std::string(31, 't'), signature));
  EXPECT_FALSE(interleave(text, signature.substr(0, 31)));
  EXPECT_FALSE(split(std::string(63, 'x')));
  // Characters are scalar values, not bytes.
  std::string wide_text;
  // Each `ж` is two UTF-8 bytes. A signature character after the first whole `ж` shows that
  // counting is by scalar value.
  for (int i = 0; i < 32; ++i) wide_text += "ж";
  auto wide = interleave(wide_text, signature);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->starts_with("ж" + signature.substr(0, 1) + "ж"));
}

TEST(UpdateCodec, TheRequestBodyForFixedValues) {
  // No separators between the parts: the digest is of the bare concatenation.
  EXPECT_EQ(request_signature("tq7Vw2mLx9Rk4bZs8Hn3Pd6Jf", kRequest),
            util::md5_hex("tq7Vw2mLx9Rk4bZs8Hn3Pd6Jf48172659e107d9d372bb6826bd81d3542a419d61700000000"));
  auto body = encode_request(kRequest, kDefaultUpdateSalt);
  ASSERT_TRUE(body) << body.error();
  // Pinned body: any change to key names, step order, parameters, JSON layout or interleaving
  // changes these bytes.
  EXPECT_EQ(*body,
            "L2Q5Yy9hUGVUNHg3ITgjNiIxdzJzZV04MDcvMUc0Lzh6Ny01LzZpZWM4LzNpYmIyXDJgOWExXDAtNS02LzRpZWJbYFsvaV1fXmlgXlws"
            "XmJbYVxjL15iW2FgX1phXGBfY3RuLzkvWyEheyJ3eGtqL0cvJG1obGtnbGptZmZmZmhsZmZmZm5nbW5nbWhobGtram5nam5nbSsvenR4"
            "IS8pRy92dCEiUlZPU1UvIA==");
  // The fake's side reads it back.
  auto decoded = decode_request(*body);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->fields, kRequest);
  // `decode_request` hands back the carried signature unjudged. Comparing it with a fresh
  // computation is the caller's task.
  EXPECT_EQ(decoded->signature, request_signature(kDefaultUpdateSalt, kRequest));
}

TEST(UpdateCodec, AnotherSaltChangesTheRequestSignature) {
  auto ours = decode_request(*encode_request(kRequest, kDefaultUpdateSalt));
  auto theirs = decode_request(*encode_request(kRequest, "another-salt-of-25-chars!"));
  ASSERT_TRUE(ours && theirs);
  // Fields decode identically under both salts, so a wrong salt is only visible in the signature.
  EXPECT_EQ(ours->fields, theirs->fields);
  EXPECT_NE(ours->signature, theirs->signature);
}

TEST(UpdateCodec, AnUnreadableRequestIsRefused) {
  // Empty, non-Base64, framed but not JSON (80 `x`), invalid UTF-8, and 63 characters, too few to
  // split.
  const std::vector<std::string> bodies = {"", "!!!!", util::base64::encode(std::string(80, 'x')),
                                           util::base64::encode("\xff\xfe"), util::base64::encode(std::string(63, 'a'))};
  for (const auto& body : bodies) EXPECT_FALSE(decode_request(body)) << body;
}

TEST(UpdateCodec, AnAnswerReadsBackWithItsOwnSignatureOnly) {
  const auto answer = sample_answer();
  auto data = encode_answer(answer, answer_signature(kDefaultUpdateSalt, answer));
  ASSERT_TRUE(data) << data.error();
  auto read = decode_answer(*data, kDefaultUpdateSalt);
  ASSERT_TRUE(read) << read.error().text;
  // The non-ASCII note and the empty note survive the full encode/decode path.
  EXPECT_EQ(*read, answer);

  // Signed with another salt, or one character of the signature changed.
  auto other = decode_answer(*encode_answer(answer, answer_signature("another-salt-of-25-chars!", answer)),
                             kDefaultUpdateSalt);
  ASSERT_FALSE(other);
  // The framing and record are intact, so the fault is reported as `Signature`, not `Encoding` or
  // `Json`.
  EXPECT_EQ(other.error().kind, AnswerError::Kind::Signature);
  std::string changed = answer_signature(kDefaultUpdateSalt, answer);
  // Index 31 is the signature's last character; flipping it between `a` and `b` always changes it.
  changed[31] = changed[31] == 'a' ? 'b' : 'a';
  auto broken = decode_answer(*encode_answer(answer, changed), kDefaultUpdateSalt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, AnswerError::Kind::Signature);

  // An empty release list is an answer too.
  const UpdateCheckResponse none{"77", "4.0.2", {}};
  auto empty = decode_answer(*encode_answer(none, answer_signature(kDefaultUpdateSalt, none)), kDefaultUpdateSalt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, none);
}

TEST(UpdateCodec, TheAnswerSignatureCoversEveryValue) {
  const auto answer = sample_answer();
  const auto signature = answer_signature(kDefaultUpdateSalt, answer);
  auto changed = answer;
  changed.releases[1].critical = "false";
  EXPECT_NE(answer_signature(kDefaultUpdateSalt, changed), signature);
  changed = answer;
  changed.current_version = "4.1.1";
  EXPECT_NE(answer_signature(kDefaultUpdateSalt, changed), signature);
  // Moving a character from one value to the next changes it as well (lengths are digested).
  changed = answer;
  // `4.1.1` + note and `4.1.` + `1` + note concatenate alike. Only the digested lengths (5 vs 4)
  // tell them apart.
  changed.releases[0].version = "4.1.";
  changed.releases[0].release_note = "1" + changed.releases[0].release_note;
  EXPECT_NE(answer_signature(kDefaultUpdateSalt, changed), signature);
}

// A payload framed as the back office frames it, with the right signature for what it holds.
std::string framed(const std::string& json, const std::string& signature) {
  // Frames with the set {23, 7, 3}, the one `decode_answer` must undo for the `Json` cases to be
  // reached. The dereferences assume valid UTF-8 and at least 32 characters, which the padding
  // keys below ensure.
  return util::base64::encode(*interleave(*encode_text(json, {23, 7, 3}), signature));
}

TEST(UpdateCodec, AnswerFaultsBySort) {
  // An arbitrary signature: every case must fail before the signature comparison.
  const auto sig = util::md5_hex("any");
  struct Case {
    const char* what;
    std::string data;
    AnswerError::Kind kind;
  };
  // "too short" has fewer than 64 characters, so `split` fails. "version not in its mixing values"
  // parses as JSON but its version lacks the mix wrapping, so it is an `Encoding` fault.
  const std::vector<Case> cases = {
      {"not Base64", "@@@", AnswerError::Kind::Encoding},
      {"too short", util::base64::encode("short"), AnswerError::Kind::Encoding},
      {"no JSON", framed(std::string(40, 'x'), sig), AnswerError::Kind::Json},
      {"a key missing", framed(R"({"hkgjdfs":"a","wrdgfgff":"b","padding-padding-padding":1})", sig),
       AnswerError::Kind::Json},
      {"a key repeated",
       framed(R"({"hkgjdfs":"a","hkgjdfs":"a","wrdgfgff":"b","rnlkjf":[],"pad":"padding-padding"})", sig),
       AnswerError::Kind::Json},
      {"text after the record", framed(R"({"hkgjdfs":"a","wrdgfgff":"b","rnlkjf":[],"p":"padding"} [])", sig),
       AnswerError::Kind::Json},
      {"a value of the wrong type", framed(R"({"hkgjdfs":"a","wrdgfgff":5,"rnlkjf":[],"p":"padding-padding"})", sig),
       AnswerError::Kind::Json},
      {"version not in its mixing values",
       framed(R"({"hkgjdfs":")" + *encode_text("MIX", {31, 2, 1}) + R"(","wrdgfgff":"plain","rnlkjf":[]})", sig),
       AnswerError::Kind::Encoding},
  };
  for (const auto& c : cases) {
    auto read = decode_answer(c.data, kDefaultUpdateSalt);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().kind, c.kind) << c.what << ": " << read.error().text;
  }
  // The array form of the record is read too (values in key order).
  const UpdateCheckResponse answer{"", "4.0.2", {}};
  // {31, 2, 1} and {37, 3, 4} are the per-key sets these tests assume for the mixing value and the
  // version.
  const std::string json = R"([")" + *encode_text("", {31, 2, 1}) + R"(",")" + *encode_text("4.0.2", {37, 3, 4}) +
                           R"(",[],"padding-padding-padding"])";
  auto array = decode_answer(framed(json, answer_signature(kDefaultUpdateSalt, answer)), kDefaultUpdateSalt);
  // The record accepts exactly three positional values; the padding string makes four.
  EXPECT_FALSE(array);  // four values: one too many
  // Whitespace before `]` keeps the JSON valid while lifting it to the 32 characters interleaving
  // needs.
  const std::string exact = R"([")" + *encode_text("", {31, 2, 1}) + R"(",")" + *encode_text("4.0.2", {37, 3, 4}) +
                            R"(",[]                                ])";
  auto read = decode_answer(framed(exact, answer_signature(kDefaultUpdateSalt, answer)), kDefaultUpdateSalt);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, answer);
}

}  // namespace backend::update::codec::detail_codec_test
