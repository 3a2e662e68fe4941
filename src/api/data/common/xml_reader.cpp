#include "api/data/common/xml_reader.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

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
  const auto end = raw.find(';', pos);
  if (end == std::string_view::npos) return 0;
  const auto body = raw.substr(pos + 1, end - pos - 1);
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, ch] : kEntities) {
    if (body == name) {
      if (out) out->push_back(ch);
      return end - pos + 1;
    }
  }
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

std::pair<std::string_view, std::string_view> split_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  if (colon == std::string_view::npos) return {{}, qualified};
  return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

bool is_declaration(std::string_view qualified) {
  return qualified == "xmlns" || qualified.starts_with("xmlns:");
}

// One in-scope prefix: declared by the element at `depth`.
struct PrefixBinding {
  std::string_view prefix;
  std::string_view uri;
  std::size_t depth;
};

class Walker {
 public:
  explicit Walker(XmlVisitor* visitor) : visitor_(visitor) {}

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
      if (node.type() == pugi::node_element) {
        if (auto entered = enter(node, depth); !entered) return entered;
        if (auto child = node.first_child()) {
          node = child;
          ++depth;
          continue;
        }
        leave(node, depth);
      } else if (node.type() == pugi::node_pcdata) {
        if (!decode_text(node.value(), nullptr)) return malformed("an unknown entity or a bad character reference in text");
      } else if (node.type() == pugi::node_doctype) {
        return malformed("a DOCTYPE is not accepted");
      }
      // The next node: the sibling, else the sibling of the nearest ancestor that has one.
      while (node && !node.next_sibling()) {
        node = node.parent();
        if (!node || node.type() == pugi::node_document) return {};
        --depth;
        leave(node, depth);
      }
      if (node) node = node.next_sibling();
    }
    return {};
  }

 private:
  std::expected<void, XmlReadError> enter(pugi::xml_node element, std::size_t depth) {
    // Declarations first: they hold for the element's own name and attributes.
    for (auto attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      const std::string_view name = attribute.name();
      if (!is_declaration(name)) continue;
      const auto prefix = name.size() > 5 ? name.substr(6) : std::string_view();
      bindings_.push_back({prefix, attribute.value(), depth});
    }
    const auto [element_prefix, element_name] = split_name(element.name());
    if (!element_prefix.empty() && !bound(element_prefix)) return malformed("an undeclared prefix of an element");

    keys_.clear();
    decoded_.clear();
    attributes_.clear();
    for (auto attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      const std::string_view qualified = attribute.name();
      const std::string_view raw = attribute.value();
      if (raw.find('<') != std::string_view::npos) return malformed("\"<\" in an attribute value");
      const bool has_reference = raw.find('&') != std::string_view::npos;
      if (has_reference && !decode_text(raw, nullptr)) {
        return malformed("an unknown entity or a bad character reference in an attribute value");
      }
      if (is_declaration(qualified)) {
        keys_.push_back({"xmlns", qualified});
        continue;
      }
      const auto [prefix, local] = split_name(qualified);
      std::string_view uri;
      if (!prefix.empty()) {
        const auto* binding = bound(prefix);
        if (!binding) return malformed("an undeclared prefix of an attribute");
        uri = binding->uri;
      }
      keys_.push_back({uri, prefix.empty() ? local : qualified.substr(prefix.size() + 1)});
      if (visitor_) {
        if (has_reference) {
          decoded_.emplace_back();
          decode_text(raw, &decoded_.back());
          attributes_.push_back({local, {}});
          pending_.push_back(decoded_.size() - 1);
        } else {
          attributes_.push_back({local, raw});
          pending_.push_back(kNone);
        }
      }
    }
    if (repeats()) return malformed("an attribute repeated in one element");
    if (visitor_) {
      // The decoded texts are in place now: point the views at them.
      for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (pending_[i] != kNone) attributes_[i].value = decoded_[pending_[i]];
      }
      pending_.clear();
      visitor_->start_element(element_name, attributes_);
    }
    return {};
  }

  void leave(pugi::xml_node element, std::size_t depth) {
    while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
    if (visitor_) visitor_->end_element(split_name(element.name()).second);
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
  bool repeats() {
    if (keys_.size() < 2) return false;
    if (keys_.size() <= 16) {
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        for (std::size_t j = i + 1; j < keys_.size(); ++j) {
          if (keys_[i] == keys_[j]) return true;
        }
      }
      return false;
    }
    std::sort(keys_.begin(), keys_.end());
    return std::adjacent_find(keys_.begin(), keys_.end()) != keys_.end();
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  XmlVisitor* visitor_;
  std::vector<PrefixBinding> bindings_;
  std::vector<std::pair<std::string_view, std::string_view>> keys_;  // (namespace, local) per attribute
  std::vector<std::string> decoded_;
  std::vector<XmlAttribute> attributes_;
  std::vector<std::size_t> pending_;  // per attribute: its decoded text, or kNone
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
  pugi::xml_document document;
  const auto parsed = document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed) return malformed(fmt::format("{} at byte {}", parsed.description(), parsed.offset));
  if (auto checked = Walker(nullptr).walk(document); !checked) return checked;
  return Walker(&visitor).walk(document);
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

}  // namespace tessel_service::api::data::common
