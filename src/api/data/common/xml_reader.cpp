#include "api/data/common/xml_reader.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "util/utf.hpp"

namespace tessel_service::api::data::common {

namespace {

using Error = std::unexpected<XmlReadError>;

Error malformed(std::string text) { return Error(XmlReadError{std::move(text)}); }

// Characters XML 1.0 allows a character reference to name.
bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Decodes the entity or character reference at raw[pos] ('&') into `out` (when given) and
// returns the length it took; 0 when it is none of the allowed ones.
std::size_t decode_reference(std::string_view raw, std::size_t pos, std::string* out) {
  // The five named ones are matched with their ";" in place, without a search for it.
  const std::string_view rest = raw.substr(pos + 1);
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& [name, ch] : kEntities) {
    if (rest.starts_with(name)) {
      if (out) out->push_back(ch);
      return name.size() + 1;
    }
  }
  if (rest.empty() || rest[0] != '#') return 0;
  const auto end = raw.find(';', pos);
  if (end == std::string_view::npos) return 0;
  const auto body = raw.substr(pos + 1, end - pos - 1);
  if (body.size() < 2 || body[0] != '#') return 0;
  std::string_view digits = body.substr(1);
  int base = 10;
  if (digits[0] == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t cp = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || !is_xml_char(cp)) return 0;
  if (out) util::append_utf8(static_cast<char32_t>(cp), *out);
  return end - pos + 1;
}

// Checks every "&" of `raw`; with `out`, also writes the decoded text there.
bool decode_text(std::string_view raw, std::string* out) {
  std::size_t plain = 0;
  for (auto pos = raw.find('&'); pos != std::string_view::npos; pos = raw.find('&', plain)) {
    if (out) out->append(raw.substr(plain, pos - plain));
    const auto length = decode_reference(raw, pos, out);
    if (length == 0) return false;
    plain = pos + length;
  }
  if (out) out->append(raw.substr(plain));
  return true;
}

// The scans below read a block of bytes at a time and mark, one bit or one byte per byte, those
// equal to a given one: sixteen bytes with SSE2, else eight in a machine word.
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
constexpr unsigned kMaskBitsPerByte = 1;

struct Block {
  __m128i bytes;

  explicit Block(const char* at) : bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) {}
  std::uint64_t equal(char c) const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
  }
};
#else
constexpr std::size_t kBlock = 8;
constexpr unsigned kMaskBitsPerByte = 8;

// Low address in the low byte; the high bit of exactly each byte that matches (no carries
// between bytes).
struct Block {
  std::uint64_t word;

  explicit Block(const char* at) {
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  }
  std::uint64_t equal(char c) const {
    constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const std::uint64_t x = word ^ (0x0101010101010101u * static_cast<unsigned char>(c));
    return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
  }
};
#endif

std::size_t first_byte(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / kMaskBitsPerByte;
}
// The marks of the bytes before the first one of `mask` (all when it has none).
std::uint64_t before_first(std::uint64_t mask) { return mask == 0 ? ~std::uint64_t{0} : (mask & -mask) - 1; }

// The document's own text: pugixml parses it in place, so every name and value it gives lies in
// it, and the zero bytes after its end let the scans read whole blocks past a terminator.
class ParseBuffer {
 public:
  static constexpr std::size_t kPadding = kBlock;

  explicit ParseBuffer(std::string_view text)
      : text_(text), size_(text.size()), bytes_(std::make_unique_for_overwrite<char[]>(text.size() + kPadding)) {
    std::memcpy(bytes_.get(), text.data(), size_);
    std::memset(bytes_.get() + size_, 0, kPadding);
  }

  char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // The text as it was given: where the parse changed the copy (ended names and values with zero
  // bytes, turned white space in values into blanks), the original still shows the markup.
  std::string_view text() const { return text_; }
  // Whether a block may be read at every byte up to the terminator of the string at `at`
  // (pugixml gives a static empty string for a node without a value).
  bool holds(const char* at) const { return at >= bytes_.get() && at < bytes_.get() + size_; }

 private:
  std::string_view text_;
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// A name of the tree and where its prefix ends (npos when it has none).
struct ScannedName {
  std::string_view qualified;
  std::size_t colon = std::string_view::npos;

  std::string_view prefix() const { return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon); }
  std::string_view local() const { return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1); }
};

// A start tag is read again from the original text once pugixml has accepted it, so its grammar
// holds there: the name, then attributes, each a name, "=" and a quoted value, with white space
// between, up to "/" or ">". Reading it there takes one pass over each name and value instead of
// a call into the tree for every name, value and link.

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_tag_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_tag_space(text[pos])) ++pos;
  return pos;
}

// The name at text[pos]: it ends at white space, "=", "/" or ">" (pugixml refuses any other byte
// after a name).
[[gnu::always_inline]] inline ScannedName scan_tag_name(std::string_view text, std::size_t pos) {
  ScannedName out;
  const auto ends = [](unsigned char c) { return c <= ' ' || c == '=' || c == '/' || c == '>'; };
  std::size_t i = pos;
#if defined(__SSE2__)
  for (; i + kBlock <= text.size(); i += kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i at_most_space = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(' ')), bytes);
    const __m128i marks = _mm_or_si128(_mm_or_si128(at_most_space, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('='))),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>'))));
    const auto end_marks = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(marks)));
    const auto colons = static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'))))) &
                        before_first(end_marks);
    if (colons != 0 && out.colon == std::string_view::npos) out.colon = i + first_byte(colons) - pos;
    if (end_marks != 0) {
      out.qualified = std::string_view(text.data() + pos, i + first_byte(end_marks) - pos);
      return out;
    }
  }
#endif
  for (; i < text.size() && !ends(static_cast<unsigned char>(text[i])); ++i) {
    if (text[i] == ':' && out.colon == std::string_view::npos) out.colon = i - pos;
  }
  out.qualified = std::string_view(text.data() + pos, i - pos);
  return out;
}

// A quoted value of a start tag: where its closing quote is, and whether it holds "<" or "&" or a
// byte below the blank (white space the parse turned into blanks, or a control character).
struct ScannedTagValue {
  std::size_t end = std::string_view::npos;  // of the closing quote; npos when there is none
  bool has_lt = false;
  bool has_amp = false;
  bool has_control = false;
};

[[gnu::always_inline]] inline ScannedTagValue scan_tag_value(std::string_view text, std::size_t pos, char quote) {
  ScannedTagValue out;
  std::size_t i = pos;
#if defined(__SSE2__)
  for (; i + kBlock <= text.size(); i += kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const auto quotes = static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(quote)))));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(' ' - 1)), bytes);
    const __m128i lt = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'));
    const __m128i amp = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'));
    const std::uint64_t before = before_first(quotes);
    // Mostly none of the three: one test for all.
    if ((static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, lt), amp))) & before) != 0) {
      out.has_lt |= (static_cast<std::uint32_t>(_mm_movemask_epi8(lt)) & before) != 0;
      out.has_amp |= (static_cast<std::uint32_t>(_mm_movemask_epi8(amp)) & before) != 0;
      out.has_control |= (static_cast<std::uint32_t>(_mm_movemask_epi8(control)) & before) != 0;
    }
    if (quotes != 0) {
      out.end = i + first_byte(quotes);
      return out;
    }
  }
#endif
  // The rest, short of a block: a byte at a time.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote) {
      out.end = i;
      return out;
    }
    out.has_lt |= c == '<';
    out.has_amp |= c == '&';
    out.has_control |= static_cast<unsigned char>(c) < ' ';
  }
  return out;
}

// A value of the tree and whether it holds "<" or "&".
struct ScannedValue {
  std::string_view text;
  bool has_lt = false;
  bool has_amp = false;
};

ScannedValue scan_value(const char* value, const ParseBuffer& buffer) {
  ScannedValue out;
  std::size_t i = 0;
  if (!buffer.holds(value)) {
    for (char c; (c = value[i]) != '\0'; ++i) {
      out.has_lt |= c == '<';
      out.has_amp |= c == '&';
    }
    out.text = std::string_view(value, i);
    return out;
  }
  for (;; i += kBlock) {
    const Block block(value + i);
    const std::uint64_t zeros = block.equal('\0');
    const std::uint64_t before = before_first(zeros);
    out.has_lt |= (block.equal('<') & before) != 0;
    out.has_amp |= (block.equal('&') & before) != 0;
    if (zeros != 0) {
      out.text = std::string_view(value, i + first_byte(zeros));
      return out;
    }
  }
}

bool is_declaration(const ScannedName& name) {
  return name.colon == std::string_view::npos ? name.qualified == "xmlns" : name.prefix() == "xmlns";
}

// One in-scope prefix: declared by the element at `depth`.
struct PrefixBinding {
  std::string_view prefix;
  std::string_view uri;
  std::size_t depth;
};

// The document checked and handed to the visitor in one walk; only the open elements' names and
// the current element's attributes are kept.
class Walker {
 public:
  Walker(XmlVisitor& visitor, const ParseBuffer& buffer) : visitor_(visitor), buffer_(buffer) {}

  std::expected<void, XmlReadError> walk(const pugi::xml_document& document) {
    std::size_t roots = 0;
    for (auto node = document.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_element: ++roots; break;
        case pugi::node_doctype: return malformed("a DOCTYPE is not accepted");
        case pugi::node_pcdata:
        case pugi::node_cdata: return malformed("text outside the root element");
        default: break;
      }
    }
    if (roots == 0) return malformed("no root element");
    if (roots > 1) return malformed("more than one root element");

    // Depth-first in document order over the parent and sibling links: no recursion.
    pugi::xml_node node = document.first_child();
    std::size_t depth = 0;
    while (node) {
      const auto type = node.type();
      if (type == pugi::node_element) {
        if (auto entered = enter(node, depth); !entered) return entered;
        if (auto child = node.first_child()) {
          node = child;
          ++depth;
          continue;
        }
        leave(depth);
      } else if (type == pugi::node_pcdata) {
        if (!decode_text(node.value(), nullptr)) return malformed("an unknown entity or a bad character reference in text");
      } else if (type == pugi::node_doctype) {
        return malformed("a DOCTYPE is not accepted");
      }
      // The next node: the sibling, else the sibling of the nearest ancestor that has one.
      auto next = node.next_sibling();
      while (!next) {
        node = node.parent();
        if (!node || node.type() == pugi::node_document) return {};
        --depth;
        leave(depth);
        next = node.next_sibling();
      }
      node = next;
    }
    return {};
  }

 private:
  struct Key {
    std::string_view space;  // the namespace, "xmlns" for declarations
    std::string_view local;
    friend bool operator==(const Key&, const Key&) = default;
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  std::expected<void, XmlReadError> enter(pugi::xml_node element, std::size_t depth) {
    // Declarations first: they hold for the element's own name and attributes.
    keys_.clear();
    attributes_.clear();
    decoded_at_.clear();
    arena_.clear();
    const std::string_view text = buffer_.text();
    const char* const tag_name = element.name();
    if (!buffer_.holds(tag_name)) return malformed("broken markup");
    const ScannedName element_name = scan_tag_name(text, static_cast<std::size_t>(tag_name - buffer_.data()));
    std::size_t pos = static_cast<std::size_t>(tag_name - buffer_.data()) + element_name.qualified.size();
    bool prefixed = false;
    for (;;) {
      pos = skip_tag_space(text, pos);
      if (pos >= text.size()) return malformed("broken markup");
      if (text[pos] == '/' || text[pos] == '>') break;
      const ScannedName name = scan_tag_name(text, pos);
      pos += name.qualified.size();
      // Mostly written name="value": the blanks around "=" are looked for only when it is not.
      if (text.size() - pos < 2 || text[pos] != '=' || (text[pos + 1] != '"' && text[pos + 1] != '\'')) {
        pos = skip_tag_space(text, pos);
        if (pos >= text.size() || text[pos] != '=') return malformed("broken markup");
        pos = skip_tag_space(text, pos + 1);
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) return malformed("broken markup");
      } else {
        ++pos;
      }
      if (name.qualified.empty()) return malformed("broken markup");
      const std::size_t value_at = pos + 1;
      const ScannedTagValue scanned = scan_tag_value(text, value_at, text[pos]);
      if (scanned.end == std::string_view::npos) return malformed("broken markup");
      pos = scanned.end + 1;
      if (scanned.has_lt) return malformed("\"<\" in an attribute value");
      // White space in a value stands as the parse left it: blanks, a line end as one.
      const std::string_view raw = scanned.has_control ? scan_value(buffer_.data() + value_at, buffer_).text
                                                       : std::string_view(text.data() + value_at, scanned.end - value_at);
      if (is_declaration(name)) {
        if (scanned.has_amp && !decode_text(raw, nullptr)) {
          return malformed("an unknown entity or a bad character reference in an attribute value");
        }
        bindings_.push_back({name.colon == std::string_view::npos ? std::string_view() : name.local(), raw, depth});
        keys_.push_back({"xmlns", name.qualified});
        continue;
      }
      XmlAttribute kept{name.local(), raw};
      if (scanned.has_amp) {
        // The arena may still move: the view is set once every value of the element is in.
        const std::size_t offset = arena_.size();
        if (!decode_text(raw, &arena_)) {
          return malformed("an unknown entity or a bad character reference in an attribute value");
        }
        decoded_at_.push_back({attributes_.size(), offset, arena_.size() - offset});
      }
      // The prefix is resolved below, once every declaration of the element is known.
      keys_.push_back({name.prefix(), name.local()});
      prefixed |= name.colon != std::string_view::npos;
      attributes_.push_back(kept);
    }
    if (element_name.colon != std::string_view::npos && !bound(element_name.prefix())) {
      return malformed("an undeclared prefix of an element");
    }
    for (auto& key : keys_) {
      if (!prefixed) break;
      if (key.space.empty() || key.space == "xmlns") continue;
      const auto* binding = bound(key.space);
      if (!binding) return malformed("an undeclared prefix of an attribute");
      key.space = binding->uri;
    }
    if (repeats()) return malformed("an attribute repeated in one element");
    for (const auto& [index, offset, length] : decoded_at_) {
      attributes_[index].value = std::string_view(arena_.data() + offset, length);
    }
    open_.push_back(element_name.local());
    visitor_.start_element(element_name.local(), attributes_);
    return {};
  }

  void leave(std::size_t depth) {
    while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
    const std::string_view name = open_.back();
    open_.pop_back();
    visitor_.end_element(name);
  }

  const PrefixBinding* bound(std::string_view prefix) const {
    static constexpr PrefixBinding kXml{"xml", "http://www.w3.org/XML/1998/namespace", 0};
    if (prefix == "xml") return &kXml;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return it->uri.empty() ? nullptr : &*it;
    }
    return nullptr;
  }

  // Whether two attributes share a name (namespace and local part, or the same declaration).
  // Names of one element mostly differ in length: a name is compared only with the names before it
  // when one of them had its length (a bit of 64 per length); many attributes are sorted instead.
  bool repeats() {
    const std::size_t n = keys_.size();
    if (n < 2) return false;
    if (n <= 64) {
      std::uint64_t lengths = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << ((keys_[i].local.size() + keys_[i].space.size()) & 63);
        if ((lengths & bit) != 0) {
          for (std::size_t j = 0; j < i; ++j) {
            if (keys_[i] == keys_[j]) return true;
          }
        }
        lengths |= bit;
      }
      return false;
    }
    std::sort(keys_.begin(), keys_.end());
    return std::adjacent_find(keys_.begin(), keys_.end()) != keys_.end();
  }

  struct Decoded {
    std::size_t index;   // of the attribute
    std::size_t offset;  // of its value in the arena
    std::size_t length;
  };

  XmlVisitor& visitor_;
  const ParseBuffer& buffer_;
  std::vector<PrefixBinding> bindings_;
  std::vector<std::string_view> open_;  // local names of the open elements
  // The current element's:
  std::vector<Key> keys_;
  std::vector<XmlAttribute> attributes_;
  std::vector<Decoded> decoded_at_;
  std::string arena_;
};

// Markup is parsed without entity decoding, so that every entity shows on the tree and is
// checked there; DOCTYPEs become nodes, so that they can be refused; text outside the root
// becomes nodes too (a fragment), so that it can be refused.
constexpr unsigned kParseOptions =
    pugi::parse_fragment | pugi::parse_doctype | pugi::parse_wconv_attribute | pugi::parse_eol;

}  // namespace

std::expected<void, XmlReadError> read_xml(std::string_view text, XmlVisitor& visitor) {
  if (text.empty()) return malformed("empty document");
  if (text.find('\0') != std::string_view::npos) return malformed("a NUL byte");
  if (!util::is_valid_utf8(text)) return malformed("not UTF-8");
  const ParseBuffer buffer(text);
  pugi::xml_document document;
  const auto parsed = document.load_buffer_inplace(buffer.data(), buffer.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed) return malformed(fmt::format("{} at byte {}", parsed.description(), parsed.offset));
  return Walker(visitor, buffer).walk(document);
}

std::size_t count_start_tags(std::string_view text, std::span<const std::string_view> names) {
  std::size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end;) {
    const auto* lt = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
    if (!lt) break;
    const std::string_view rest(lt + 1, static_cast<std::size_t>(end - lt - 1));
    for (const auto name : names) {
      // Most "<" start other names: the first letter sets them aside without a comparison call.
      if (rest.size() > name.size() && (name.empty() || rest[0] == name[0]) && rest.starts_with(name)) {
        const char next = rest[name.size()];
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || next == '>') {
          ++count;
          break;
        }
      }
    }
    at = lt + 1;
  }
  return count;
}

std::expected<std::vector<XmlEvent>, XmlReadError> read_xml_events(std::string_view text) {
  struct Collector final : XmlVisitor {
    std::vector<XmlEvent> events;
    void start_element(std::string_view name, XmlAttributes attributes) override {
      auto& event = events.emplace_back(XmlEvent{true, std::string(name), {}});
      for (const auto& a : attributes) event.attributes.push_back({std::string(a.name), std::string(a.value)});
    }
    void end_element(std::string_view name) override { events.push_back(XmlEvent{false, std::string(name), {}}); }
  } collector;
  if (auto read = read_xml(text, collector); !read) return std::unexpected(std::move(read.error()));
  return std::move(collector.events);
}

std::size_t expected_check_rows(std::string_view text) {
  static constexpr std::string_view kElements[] = {"FiscalString", "TextString", "Barcode"};
  return std::min(count_start_tags(text, kElements), text.size() / 64);
}

}  // namespace tessel_service::api::data::common
