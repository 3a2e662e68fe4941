/*
 * Builds a Template from the lexer's items by recursive descent. parse_body walks the items at the
 * shared cursor pos_, appends text and output nodes, and dispatches each statement to a parse_*
 * method. Those methods call parse_body again for their inner bodies with the words that may close
 * them, then step over the closing item at the returned index. Macros, imports and the extends
 * reference go into the Template rather than into the body, and block names are checked for
 * uniqueness as they appear. Only after the whole body is built does collect_blocks record
 * pointers to every block node.
 */
#include "template_engine/internal/parser.hpp"

#include <initializer_list>
#include <set>

#include "template_engine/internal/expression_parser.hpp"
#include "template_engine/internal/tokens.hpp"
#include "template_engine/internal/try.hpp"

namespace template_engine::internal {
namespace {

// Passed by value, so flags set for an inner body never leak back to the enclosing one; top_level
// is true only for the template's own body.
struct Scope {
  bool top_level = true;
  bool in_macro = false;
  bool in_block = false;
  std::uint32_t nesting = 0;
};

class Parser {
 public:
  Parser(Template& t, std::vector<Item> items) : t_(t), items_(std::move(items)) {}

  std::expected<void, SyntaxError> run() {
    // With no terminators parse_body stops only at the end of the items, so the returned index
    // carries nothing.
    TE_TRY(end, parse_body(t_.body, {}, Scope{}));
    (void)end;
    // Runs last because it stores pointers into t_.body, which must no longer grow after this
    // point.
    collect_blocks(t_.body);
    return {};
  }

 private:
  // Parses items into `body` until a statement whose first word is one of `terminators`;
  // returns that item's index (its tokens are left for the caller), or items_.size() at the
  // end of the text, which is an error when terminators were expected.
  std::expected<std::size_t, SyntaxError> parse_body(Body& body,
                                                     std::initializer_list<std::string_view> terminators,
                                                     Scope scope) {
    while (pos_ < items_.size()) {
      const std::size_t index = pos_;
      Item& item = items_[pos_];
      switch (item.kind) {
        // Comment and raw markers have done their work in the lexer and produce no node.
        case ItemKind::trim_only:
          ++pos_;
          continue;
        case ItemKind::text:
          ++pos_;
          // A text trimmed to nothing produces no node at all.
          if (!item.text.empty()) {
            // Adjacent texts (split by a comment) join into one node.
            if (!body.empty()) {
              // For "a{# c #}b" this gives one TextNode "ab" carrying the offset of "a".
              if (auto* prev = std::get_if<TextNode>(&body.back().node)) {
                prev->text += item.text;
                continue;
              }
            }
            body.push_back(Node{TextNode{std::string(item.text)}, item.offset});
          }
          continue;
        case ItemKind::output: {
          ++pos_;
          Tokens tokens(item.tokens, item.end_offset);
          TE_TRY(expr, parse_expression(tokens, scope.in_block));
          // Anything left after the expression is an error, so "{{ a b }}" fails here.
          TE_CHECK(tokens.expect_end());
          body.push_back(Node{OutputNode{std::move(expr)}, item.offset});
          continue;
        }
        case ItemKind::statement:
          break;
      }
      if (item.tokens.empty()) return fail(item.offset, "empty statement tag");
      const Token& head = item.tokens[0];
      if (head.kind != TokenKind::identifier)
        return fail(head.offset, "expected a statement, found \"" + std::string(head.text) + "\"");
      // A terminator returns before pos_ moves, so the caller finds the closing item at index and
      // must step over it itself. Terminators are tested before is_end_word, so "endif" ends an if
      // body but is an error anywhere else, and "endfor" inside an if within a for is refused,
      // which keeps tags properly nested.
      for (std::string_view term : terminators) {
        if (head.text == term) return index;
      }
      ++pos_;
      Tokens tokens(item.tokens, item.end_offset);
      // Skips the statement word so each parse_* method starts at its arguments.
      tokens.next();
      std::string_view word = head.text;
      if (word == "if") {
        TE_CHECK(parse_if(body, tokens, item, scope));
      } else if (word == "for") {
        TE_CHECK(parse_for(body, tokens, item, scope));
      } else if (word == "block") {
        TE_CHECK(parse_block(body, tokens, item, scope));
      } else if (word == "macro") {
        TE_CHECK(parse_macro(tokens, item, scope));
      } else if (word == "import") {
        TE_CHECK(parse_import(tokens, item, scope));
      } else if (word == "extends") {
        TE_CHECK(parse_extends(tokens, item, scope));
      } else if (is_end_word(word)) {
        return fail(head.offset, "\"" + std::string(word) + "\" without a matching opening tag");
      } else {
        return fail(head.offset, "unknown statement \"" + std::string(word) + "\"");
      }
    }
    if (terminators.size() != 0) return items_.size();
    return items_.size();
  }

  static bool is_end_word(std::string_view w) {
    return w == "endif" || w == "elif" || w == "else" || w == "endfor" || w == "endmacro" ||
           w == "endblock" || w == "endraw";
  }

  // Each nested statement adds one level, so an if inside a for has nesting 2. Exceeding
  // kMaxStatementNesting fails, which bounds how deep parse_body recurses.
  std::expected<Scope, SyntaxError> nested(Scope scope, const Item& item) {
    scope.top_level = false;
    if (++scope.nesting > kMaxStatementNesting)
      return fail(item.offset, "statements nested too deeply");
    return scope;
  }

  // Reported at the opener, e.g. unclosed "if" (missing "endif").
  static Fail unclosed(const Item& opener, std::string_view what, std::string_view closer) {
    return fail(opener.offset, "unclosed \"" + std::string(what) + "\" (missing \"" +
                                   std::string(closer) + "\")");
  }

  std::expected<void, SyntaxError> parse_if(Body& body, Tokens& tokens, const Item& item,
                                            Scope outer) {
    TE_TRY(scope, nested(outer, item));
    IfNode node;
    {
      TE_TRY(cond, parse_expression(tokens, scope.in_block));
      TE_CHECK(tokens.expect_end());
      node.branches.push_back(IfBranch{std::move(cond), {}});
    }
    for (;;) {
      // When this returns, pos_ equals end, so the ++pos_ below steps over the terminator item.
      TE_TRY(end, parse_body(node.branches.back().body, {"elif", "else", "endif"}, scope));
      if (end == items_.size()) return unclosed(item, "if", "endif");
      Item& term = items_[end];
      ++pos_;
      Tokens t(term.tokens, term.end_offset);
      std::string_view word = t.next().text;
      if (word == "elif") {
        TE_TRY(cond, parse_expression(t, scope.in_block));
        TE_CHECK(t.expect_end());
        node.branches.push_back(IfBranch{std::move(cond), {}});
        continue;
      }
      // "else" and "endif" take no arguments.
      TE_CHECK(t.expect_end());
      if (word == "else") {
        // "elif" and "else" are accepted as terminators here only so they can be reported as
        // coming after "else"; only "endif" may follow.
        TE_TRY(end2, parse_body(node.otherwise, {"endif", "elif", "else"}, scope));
        if (end2 == items_.size()) return unclosed(item, "if", "endif");
        Item& term2 = items_[end2];
        ++pos_;
        Tokens t2(term2.tokens, term2.end_offset);
        const Token& w = t2.next();
        if (w.text != "endif")
          return fail(w.offset, "\"" + std::string(w.text) + "\" after \"else\"");
        TE_CHECK(t2.expect_end());
      }
      break;
    }
    body.push_back(Node{std::move(node), item.offset});
    return {};
  }

  std::expected<void, SyntaxError> parse_for(Body& body, Tokens& tokens, const Item& item,
                                             Scope outer) {
    TE_TRY(scope, nested(outer, item));
    ForNode node;
    TE_TRY(first, tokens.expect_name("a loop variable"));
    // "for k, v in m" sets key_name k and value_name v; "for x in s" sets only value_name.
    if (tokens.accept_symbol(",")) {
      TE_TRY(second, tokens.expect_name("a loop variable"));
      node.key_name = std::move(first);
      node.value_name = std::move(second);
    } else {
      node.value_name = std::move(first);
    }
    if (!tokens.accept_word("in"))
      return fail(tokens.offset(), "expected \"in\", found " + tokens.describe_next());
    TE_TRY(seq, parse_expression(tokens, scope.in_block));
    TE_CHECK(tokens.expect_end());
    node.sequence = std::move(seq);
    TE_TRY(end, parse_body(node.body, {"else", "endfor"}, scope));
    if (end == items_.size()) return unclosed(item, "for", "endfor");
    {
      Item& term = items_[end];
      ++pos_;
      Tokens t(term.tokens, term.end_offset);
      std::string_view word = t.next().text;
      TE_CHECK(t.expect_end());
      if (word == "else") {
        // A second "else" is caught as a terminator and reported below rather than as an unknown
        // word.
        TE_TRY(end2, parse_body(node.otherwise, {"endfor", "else"}, scope));
        if (end2 == items_.size()) return unclosed(item, "for", "endfor");
        Item& term2 = items_[end2];
        ++pos_;
        Tokens t2(term2.tokens, term2.end_offset);
        const Token& w = t2.next();
        if (w.text != "endfor")
          return fail(w.offset, "\"" + std::string(w.text) + "\" after \"else\"");
        TE_CHECK(t2.expect_end());
      }
    }
    body.push_back(Node{std::move(node), item.offset});
    return {};
  }

  // "endmacro" / "endblock" with an optional name that must repeat the opening one.
  std::expected<void, SyntaxError> parse_named_end(std::size_t end, const Item& opener,
                                                   std::string_view what,
                                                   std::string_view closer,
                                                   const std::string& name) {
    // The unclosed message includes the name, e.g. unclosed "block a" (missing "endblock"). A name
    // on the closer is optional but must match: "{% endblock b %}" closing block "a" fails at b.
    if (end == items_.size()) return unclosed(opener, std::string(what) + " " + name, closer);
    Item& term = items_[end];
    ++pos_;
    Tokens t(term.tokens, term.end_offset);
    t.next();
    if (!t.at_end()) {
      const Token& n = *t.peek();
      if (n.kind != TokenKind::identifier || n.text != name)
        return fail(n.offset, "\"" + std::string(closer) + " " + std::string(n.text) +
                                  "\" closes " + std::string(what) + " \"" + name + "\"");
      t.next();
    }
    return t.expect_end();
  }

  std::expected<void, SyntaxError> parse_block(Body& body, Tokens& tokens, const Item& item,
                                               Scope outer) {
    // Blocks may sit inside blocks, if and for, but never inside a macro body.
    if (outer.in_macro) return fail(item.offset, "a block inside a macro");
    TE_TRY(scope, nested(outer, item));
    // Marks every expression below as inside a block, which is where super() is allowed.
    scope.in_block = true;
    BlockNode node;
    TE_TRY(name, tokens.expect_name("a block name"));
    TE_CHECK(tokens.expect_end());
    // block_names_ spans the whole template, so a name can be used only once, even in different
    // branches of an if.
    if (!block_names_.insert(name).second)
      return fail(item.offset, "block \"" + name + "\" defined twice");
    node.name = std::move(name);
    TE_TRY(end, parse_body(node.body, {"endblock"}, scope));
    TE_CHECK(parse_named_end(end, item, "block", "endblock", node.name));
    body.push_back(Node{std::move(node), item.offset});
    return {};
  }

  std::expected<void, SyntaxError> parse_macro(Tokens& tokens, const Item& item, Scope outer) {
    // nested() clears top_level, so a macro inside any statement is refused.
    if (!outer.top_level || outer.in_block)
      return fail(item.offset, "a macro must be defined at the top level of a template");
    TE_TRY(scope, nested(outer, item));
    scope.in_macro = true;
    Macro macro;
    macro.offset = item.offset;
    // The Template stays at one heap address for its life, so this pointer stays valid after
    // parse() returns it.
    macro.owner = &t_;
    TE_TRY(name, tokens.expect_name("a macro name"));
    macro.name = std::move(name);
    TE_CHECK(tokens.expect_symbol("("));
    // Accepts both "m()" and lists such as "m(a, b=1)", where b gets a default expression.
    if (!tokens.accept_symbol(")")) {
      for (;;) {
        std::uint32_t at = tokens.offset();
        TE_TRY(param, tokens.expect_name("a parameter name"));
        for (const auto& p : macro.params) {
          if (p.name == param) return fail(at, "parameter \"" + param + "\" given twice");
        }
        Param p{std::move(param), nullptr};
        if (tokens.accept_symbol("=")) {
          // Defaults are parsed with in_block false, so super() is never allowed in them.
          TE_TRY(value, parse_expression(tokens, false));
          p.default_value = std::move(value);
        }
        macro.params.push_back(std::move(p));
        if (tokens.accept_symbol(")")) break;
        TE_CHECK(tokens.expect_symbol(","));
      }
    }
    TE_CHECK(tokens.expect_end());
    // Duplicates are checked before the body is read, but the macro is added only after its
    // "endmacro"; it goes into t_.macros and never into the body being parsed.
    if (t_.macros.contains(macro.name))
      return fail(item.offset, "macro \"" + macro.name + "\" defined twice");
    TE_TRY(end, parse_body(macro.body, {"endmacro"}, scope));
    TE_CHECK(parse_named_end(end, item, "macro", "endmacro", macro.name));
    std::string key = macro.name;
    t_.macros.emplace(std::move(key), std::move(macro));
    return {};
  }

  std::expected<void, SyntaxError> parse_import(Tokens& tokens, const Item& item, Scope scope) {
    if (!scope.top_level || scope.in_block)
      return fail(item.offset, "an import must be at the top level of a template");
    TemplateRef ref;
    ref.offset = item.offset;
    TE_TRY(name, tokens.expect_string("the imported template's name"));
    ref.name = std::move(name);
    if (!tokens.accept_word("as"))
      return fail(tokens.offset(), "expected \"as\", found " + tokens.describe_next());
    std::uint32_t at = tokens.offset();
    TE_TRY(ns, tokens.expect_name("a namespace"));
    TE_CHECK(tokens.expect_end());
    // "self" is reserved and cannot be taken by an import.
    if (ns == "self") return fail(at, "\"self\" cannot name an imported namespace");
    // Only the namespaces must differ; the same template may be imported under two names.
    for (const auto& other : t_.imports) {
      if (other.ns == ns) return fail(at, "namespace \"" + ns + "\" imported twice");
    }
    ref.ns = std::move(ns);
    t_.imports.push_back(std::move(ref));
    return {};
  }

  std::expected<void, SyntaxError> parse_extends(Tokens& tokens, const Item& item, Scope scope) {
    if (!scope.top_level || scope.in_block)
      return fail(item.offset, "\"extends\" must be at the top level of a template");
    // extends may appear anywhere at the top level, but only once.
    if (t_.extends) return fail(item.offset, "a template can extend only one template");
    auto ref = std::make_unique<TemplateRef>();
    ref->offset = item.offset;
    TE_TRY(name, tokens.expect_string("the parent template's name"));
    TE_CHECK(tokens.expect_end());
    ref->name = std::move(name);
    t_.extends = std::move(ref);
    return {};
  }

  // Visits the bodies of blocks, if branches and for loops; macros are not part of the body and
  // cannot contain blocks. Names are already unique, so each emplace adds a new entry.
  void collect_blocks(const Body& body) {
    for (const Node& node : body) {
      if (const auto* block = std::get_if<BlockNode>(&node.node)) {
        t_.blocks.emplace(block->name, block);
        collect_blocks(block->body);
      } else if (const auto* n = std::get_if<IfNode>(&node.node)) {
        for (const auto& b : n->branches) collect_blocks(b.body);
        collect_blocks(n->otherwise);
      } else if (const auto* f = std::get_if<ForNode>(&node.node)) {
        collect_blocks(f->body);
        collect_blocks(f->otherwise);
      }
    }
  }

  Template& t_;
  std::vector<Item> items_;
  // Shared by every recursive parse_body call; it is always the index of the next unread item.
  std::size_t pos_ = 0;
  // Fills while parsing; t_.blocks is filled only later by collect_blocks.
  std::set<std::string> block_names_;
};

}  // namespace

// The source is copied into the Template and lexed from that copy, so every text and token view
// points into memory the Template owns. The Template is heap-allocated and does not move when the
// unique_ptr is returned, which keeps the macro owner pointers and block pointers set during
// parsing valid.
std::expected<std::unique_ptr<Template>, SyntaxError> parse(std::string name,
                                                            std::string_view source) {
  auto t = std::make_unique<Template>();
  t->name = std::move(name);
  t->source = std::string(source);
  TE_TRY(items, lex(t->source));
  Parser parser(*t, std::move(items));
  TE_CHECK(parser.run());
  return t;
}

}  // namespace template_engine::internal
