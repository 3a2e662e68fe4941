#include "template_engine/internal/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>

namespace template_engine::internal {
namespace {

#define TE_TRY(var, expr)                                                    \
  auto var##_result = (expr);                                                \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

#define TE_CHECK(expr)                                     \
  do {                                                     \
    auto check_result_ = (expr);                           \
    if (!check_result_)                                    \
      return std::unexpected(std::move(check_result_.error())); \
  } while (false)

using Fail = std::unexpected<SyntaxError>;

Fail fail(std::uint32_t offset, std::string message) {
  return Fail(SyntaxError{offset, std::move(message)});
}

bool is_keyword(std::string_view word) {
  static constexpr std::string_view words[] = {"and", "or", "not", "is", "in", "true", "false",
                                               "True", "False"};
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// The tokens of one tag and a cursor over them.
class Tokens {
 public:
  Tokens(const std::vector<Token>& tokens, std::uint32_t end_offset)
      : tokens_(tokens), end_offset_(end_offset) {}

  bool at_end() const { return pos_ >= tokens_.size(); }
  const Token* peek(std::size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  const Token& next() { return tokens_[pos_++]; }
  std::uint32_t offset() const { return at_end() ? end_offset_ : tokens_[pos_].offset; }

  bool is_symbol(std::string_view s, std::size_t ahead = 0) const {
    const Token* t = peek(ahead);
    return t && t->kind == TokenKind::symbol && t->text == s;
  }
  bool is_word(std::string_view w, std::size_t ahead = 0) const {
    const Token* t = peek(ahead);
    return t && t->kind == TokenKind::identifier && t->text == w;
  }
  bool accept_symbol(std::string_view s) {
    if (!is_symbol(s)) return false;
    ++pos_;
    return true;
  }
  bool accept_word(std::string_view w) {
    if (!is_word(w)) return false;
    ++pos_;
    return true;
  }

  std::string describe_next() const {
    if (at_end()) return "the end of the tag";
    return "\"" + std::string(tokens_[pos_].text) + "\"";
  }

  std::expected<void, SyntaxError> expect_symbol(std::string_view s) {
    if (accept_symbol(s)) return {};
    return fail(offset(), "expected \"" + std::string(s) + "\", found " + describe_next());
  }
  std::expected<std::string, SyntaxError> expect_name(std::string_view what) {
    const Token* t = peek();
    if (!t || t->kind != TokenKind::identifier || is_keyword(t->text))
      return fail(offset(), "expected " + std::string(what) + ", found " + describe_next());
    ++pos_;
    return std::string(t->text);
  }
  std::expected<std::string, SyntaxError> expect_string(std::string_view what) {
    const Token* t = peek();
    if (!t || t->kind != TokenKind::string)
      return fail(offset(), "expected " + std::string(what) + " as a quoted text, found " +
                                describe_next());
    ++pos_;
    return t->value;
  }
  std::expected<void, SyntaxError> expect_end() {
    if (at_end()) return {};
    return fail(offset(), "unexpected " + describe_next());
  }

 private:
  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  std::uint32_t end_offset_;
};

template <class Node>
std::expected<ExprPtr, SyntaxError> make(std::uint32_t offset, Node node,
                                         std::uint32_t children_depth) {
  auto e = std::make_unique<Expr>();
  e->offset = offset;
  e->depth = children_depth + 1;
  if (e->depth > kMaxExpressionDepth) return fail(offset, "expression nested too deeply");
  e->node = std::move(node);
  return e;
}

std::uint32_t depth_of(const ExprPtr& e) { return e ? e->depth : 0; }

class ExpressionParser {
 public:
  ExpressionParser(Tokens& tokens, bool in_block) : t_(tokens), in_block_(in_block) {}

  std::expected<ExprPtr, SyntaxError> expression() { return parse_or(); }

 private:
  std::expected<ExprPtr, SyntaxError> parse_or() {
    TE_TRY(lhs, parse_and());
    while (t_.is_word("or")) {
      std::uint32_t at = t_.next().offset;
      TE_TRY(rhs, parse_and());
      std::uint32_t d = std::max(depth_of(lhs), depth_of(rhs));
      TE_TRY(node, make(at, Binary{BinaryOp::logical_or, std::move(lhs), std::move(rhs)}, d));
      lhs = std::move(node);
    }
    return lhs;
  }

  std::expected<ExprPtr, SyntaxError> parse_and() {
    TE_TRY(lhs, parse_not());
    while (t_.is_word("and")) {
      std::uint32_t at = t_.next().offset;
      TE_TRY(rhs, parse_not());
      std::uint32_t d = std::max(depth_of(lhs), depth_of(rhs));
      TE_TRY(node, make(at, Binary{BinaryOp::logical_and, std::move(lhs), std::move(rhs)}, d));
      lhs = std::move(node);
    }
    return lhs;
  }

  std::expected<ExprPtr, SyntaxError> parse_not() {
    if (t_.is_word("not")) {
      std::uint32_t at = t_.next().offset;
      TE_CHECK(enter(at));
      TE_TRY(operand, parse_not());
      leave();
      std::uint32_t d = depth_of(operand);
      return make(at, Unary{UnaryOp::logical_not, std::move(operand)}, d);
    }
    return parse_compare();
  }

  std::expected<ExprPtr, SyntaxError> parse_compare() {
    TE_TRY(lhs, parse_concat());
    for (;;) {
      std::uint32_t at = t_.offset();
      if (t_.is_word("is")) {
        t_.next();
        TE_TRY(node, parse_test(std::move(lhs), at));
        lhs = std::move(node);
        continue;
      }
      BinaryOp op;
      if (t_.accept_symbol("==")) op = BinaryOp::equal;
      else if (t_.accept_symbol("!=")) op = BinaryOp::not_equal;
      else if (t_.accept_symbol("<=")) op = BinaryOp::less_equal;
      else if (t_.accept_symbol(">=")) op = BinaryOp::greater_equal;
      else if (t_.accept_symbol("<")) op = BinaryOp::less;
      else if (t_.accept_symbol(">")) op = BinaryOp::greater;
      else if (t_.accept_word("in")) op = BinaryOp::in;
      else if (t_.is_word("not") && t_.is_word("in", 1)) {
        t_.next();
        t_.next();
        op = BinaryOp::not_in;
      } else {
        return lhs;
      }
      TE_TRY(rhs, parse_concat());
      std::uint32_t d = std::max(depth_of(lhs), depth_of(rhs));
      TE_TRY(node, make(at, Binary{op, std::move(lhs), std::move(rhs)}, d));
      lhs = std::move(node);
    }
  }

  std::expected<ExprPtr, SyntaxError> parse_test(ExprPtr subject, std::uint32_t at) {
    TestCall test;
    test.negated = t_.accept_word("not");
    TE_TRY(name, t_.expect_name("a test name"));
    test.name = std::move(name);
    std::uint32_t d = depth_of(subject);
    test.subject = std::move(subject);
    if (t_.is_symbol("(")) {
      std::uint32_t open = t_.next().offset;
      TE_CHECK(enter(open));
      if (!t_.accept_symbol(")")) {
        for (;;) {
          if (t_.peek() && t_.peek()->kind == TokenKind::identifier && t_.is_symbol("=", 1))
            return fail(t_.offset(), "test arguments are positional");
          TE_TRY(arg, parse_or());
          d = std::max(d, depth_of(arg));
          test.args.push_back(std::move(arg));
          if (t_.accept_symbol(")")) break;
          TE_CHECK(t_.expect_symbol(","));
        }
      }
      leave();
    }
    return make(at, std::move(test), d);
  }

  std::expected<ExprPtr, SyntaxError> parse_concat() {
    TE_TRY(lhs, parse_additive());
    while (t_.is_symbol("~")) {
      std::uint32_t at = t_.next().offset;
      TE_TRY(rhs, parse_additive());
      std::uint32_t d = std::max(depth_of(lhs), depth_of(rhs));
      TE_TRY(node, make(at, Binary{BinaryOp::concat, std::move(lhs), std::move(rhs)}, d));
      lhs = std::move(node);
    }
    return lhs;
  }

  std::expected<ExprPtr, SyntaxError> parse_additive() {
    TE_TRY(lhs, parse_unary());
    for (;;) {
      BinaryOp op;
      if (t_.is_symbol("+")) op = BinaryOp::add;
      else if (t_.is_symbol("-")) op = BinaryOp::subtract;
      else return lhs;
      std::uint32_t at = t_.next().offset;
      TE_TRY(rhs, parse_unary());
      std::uint32_t d = std::max(depth_of(lhs), depth_of(rhs));
      TE_TRY(node, make(at, Binary{op, std::move(lhs), std::move(rhs)}, d));
      lhs = std::move(node);
    }
  }

  std::expected<ExprPtr, SyntaxError> parse_unary() {
    if (t_.is_symbol("-")) {
      std::uint32_t at = t_.next().offset;
      TE_CHECK(enter(at));
      TE_TRY(operand, parse_unary());
      leave();
      // Fold a negative number literal, so the smallest 64-bit integer can be written.
      if (auto* lit = std::get_if<Literal>(&operand->node); lit && lit->value.is_number()) {
        Json& v = lit->value;
        if (v.is_number_float()) {
          v = -v.get<double>();
          operand->offset = at;
          return operand;
        }
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= (std::uint64_t{1} << 63)) {
          std::uint64_t u = v.get<std::uint64_t>();
          v = u == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(u);
          operand->offset = at;
          return operand;
        }
        if (v.is_number_integer() && !v.is_number_unsigned() &&
            v.get<std::int64_t>() != std::numeric_limits<std::int64_t>::min()) {
          v = -v.get<std::int64_t>();
          operand->offset = at;
          return operand;
        }
      }
      std::uint32_t d = depth_of(operand);
      return make(at, Unary{UnaryOp::negate, std::move(operand)}, d);
    }
    return parse_filtered();
  }

  std::expected<ExprPtr, SyntaxError> parse_filtered() {
    TE_TRY(subject, parse_primary());
    while (t_.is_symbol("|")) {
      std::uint32_t at = t_.next().offset;
      FilterCall filter;
      TE_TRY(name, t_.expect_name("a filter name"));
      filter.name = std::move(name);
      std::uint32_t d = depth_of(subject);
      if (t_.is_symbol("(")) {
        TE_TRY(args, parse_named_args("filter"));
        for (auto& a : args) d = std::max(d, depth_of(a.value));
        filter.args = std::move(args);
      }
      filter.subject = std::move(subject);
      TE_TRY(node, make(at, std::move(filter), d));
      subject = std::move(node);
    }
    return subject;
  }

  // "(" name "=" expr, … ")"
  std::expected<std::vector<NamedArg>, SyntaxError> parse_named_args(std::string_view what) {
    std::uint32_t open = t_.next().offset;
    TE_CHECK(enter(open));
    std::vector<NamedArg> args;
    if (!t_.accept_symbol(")")) {
      for (;;) {
        NamedArg arg;
        arg.offset = t_.offset();
        if (!(t_.peek() && t_.peek()->kind == TokenKind::identifier && t_.is_symbol("=", 1)))
          return fail(t_.offset(), std::string(what) + " arguments must be named (name=value)");
        arg.name = std::string(t_.next().text);
        t_.next();
        for (const auto& other : args) {
          if (other.name == arg.name)
            return fail(arg.offset, "argument \"" + arg.name + "\" given twice");
        }
        TE_TRY(value, parse_or());
        arg.value = std::move(value);
        args.push_back(std::move(arg));
        if (t_.accept_symbol(")")) break;
        TE_CHECK(t_.expect_symbol(","));
      }
    }
    leave();
    return args;
  }

  std::expected<ExprPtr, SyntaxError> parse_primary() {
    const Token* tok = t_.peek();
    std::uint32_t at = t_.offset();
    if (!tok) return fail(at, "expected a value, found the end of the tag");
    switch (tok->kind) {
      case TokenKind::string: {
        t_.next();
        return make(at, Literal{Json(tok->value)}, 0);
      }
      case TokenKind::integer: {
        t_.next();
        std::uint64_t u = 0;
        auto [p, ec] = std::from_chars(tok->text.data(), tok->text.data() + tok->text.size(), u);
        if (ec != std::errc() || p != tok->text.data() + tok->text.size())
          return fail(at, "integer literal out of range");
        Json v = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? Json(static_cast<std::int64_t>(u))
                     : Json(u);
        return make(at, Literal{std::move(v)}, 0);
      }
      case TokenKind::floating: {
        t_.next();
        double d = 0;
        auto [p, ec] = std::from_chars(tok->text.data(), tok->text.data() + tok->text.size(), d);
        if (ec != std::errc() || p != tok->text.data() + tok->text.size() || !std::isfinite(d))
          return fail(at, "number literal out of range");
        return make(at, Literal{Json(d)}, 0);
      }
      case TokenKind::symbol: {
        if (t_.accept_symbol("(")) {
          TE_CHECK(enter(at));
          TE_TRY(inner, parse_or());
          TE_CHECK(t_.expect_symbol(")"));
          leave();
          return inner;
        }
        if (t_.accept_symbol("[")) {
          TE_CHECK(enter(at));
          ArrayLiteral array;
          std::uint32_t d = 0;
          if (!t_.accept_symbol("]")) {
            for (;;) {
              TE_TRY(item, parse_or());
              d = std::max(d, depth_of(item));
              array.items.push_back(std::move(item));
              if (t_.accept_symbol("]")) break;
              TE_CHECK(t_.expect_symbol(","));
            }
          }
          leave();
          return make(at, std::move(array), d);
        }
        return fail(at, "expected a value, found " + t_.describe_next());
      }
      case TokenKind::identifier:
        break;
    }
    std::string_view word = tok->text;
    if (word == "true" || word == "True") {
      t_.next();
      return make(at, Literal{Json(true)}, 0);
    }
    if (word == "false" || word == "False") {
      t_.next();
      return make(at, Literal{Json(false)}, 0);
    }
    if (is_keyword(word)) return fail(at, "expected a value, found \"" + std::string(word) + "\"");
    t_.next();
    if (t_.is_symbol("::")) {
      t_.next();
      TE_TRY(name, t_.expect_name("a macro name"));
      if (!t_.is_symbol("(")) return fail(t_.offset(), "expected \"(\" after a macro name");
      return parse_macro_call(std::string(word), std::move(name), at);
    }
    if (t_.is_symbol("(")) {
      if (word == "super") {
        t_.next();
        TE_CHECK(t_.expect_symbol(")"));
        if (!in_block_) return fail(at, "super() outside a block");
        return make(at, SuperCall{}, 0);
      }
      return parse_macro_call(std::string(), std::string(word), at);
    }
    return parse_lookup(std::string(word), at);
  }

  std::expected<ExprPtr, SyntaxError> parse_macro_call(std::string ns, std::string name,
                                                       std::uint32_t at) {
    MacroCall call;
    call.ns = std::move(ns);
    call.name = std::move(name);
    TE_TRY(args, parse_named_args("macro"));
    std::uint32_t d = 0;
    for (auto& a : args) d = std::max(d, depth_of(a.value));
    call.args = std::move(args);
    return make(at, std::move(call), d);
  }

  std::expected<ExprPtr, SyntaxError> parse_lookup(std::string root, std::uint32_t at) {
    Lookup lookup;
    lookup.text = root;
    lookup.root = std::move(root);
    std::uint32_t d = 0;
    for (;;) {
      if (t_.is_symbol(".")) {
        t_.next();
        const Token* t = t_.peek();
        if (t && t->kind == TokenKind::identifier) {
          t_.next();
          lookup.text += '.';
          lookup.text += t->text;
          lookup.steps.push_back(PathStep{std::string(t->text), nullptr});
          continue;
        }
        if (t && t->kind == TokenKind::integer) {
          t_.next();
          lookup.text += '.';
          lookup.text += t->text;
          std::uint64_t u = 0;
          auto [p, ec] = std::from_chars(t->text.data(), t->text.data() + t->text.size(), u);
          if (ec != std::errc() || p != t->text.data() + t->text.size())
            return fail(t->offset, "index out of range");
          TE_TRY(index, make(t->offset, Literal{Json(u)}, 0));
          lookup.steps.push_back(PathStep{std::string(), std::move(index)});
          continue;
        }
        return fail(t_.offset(), "expected a name after \".\", found " + t_.describe_next());
      }
      if (t_.is_symbol("[")) {
        std::uint32_t open = t_.next().offset;
        TE_CHECK(enter(open));
        TE_TRY(index, parse_or());
        TE_CHECK(t_.expect_symbol("]"));
        leave();
        if (auto* lit = std::get_if<Literal>(&index->node); lit && lit->value.is_string()) {
          lookup.text += "[\"" + lit->value.get<std::string>() + "\"]";
        } else {
          lookup.text += "[…]";
        }
        d = std::max(d, depth_of(index));
        lookup.steps.push_back(PathStep{std::string(), std::move(index)});
        continue;
      }
      break;
    }
    return make(at, std::move(lookup), d);
  }

  // Nesting through parentheses, brackets, argument lists and prefix operators is bounded,
  // so neither this parser nor the renderer can run out of stack.
  std::expected<void, SyntaxError> enter(std::uint32_t at) {
    if (++nesting_ > kMaxExpressionDepth) return fail(at, "expression nested too deeply");
    return {};
  }
  void leave() { --nesting_; }

  Tokens& t_;
  bool in_block_;
  std::uint32_t nesting_ = 0;
};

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
    TE_TRY(end, parse_body(t_.body, {}, Scope{}));
    (void)end;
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
        case ItemKind::trim_only:
          ++pos_;
          continue;
        case ItemKind::text:
          ++pos_;
          if (!item.text.empty()) {
            // Adjacent texts (split by a comment) join into one node.
            if (!body.empty()) {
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
          ExpressionParser ep(tokens, scope.in_block);
          TE_TRY(expr, ep.expression());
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
      for (std::string_view term : terminators) {
        if (head.text == term) return index;
      }
      ++pos_;
      Tokens tokens(item.tokens, item.end_offset);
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

  std::expected<Scope, SyntaxError> nested(Scope scope, const Item& item) {
    scope.top_level = false;
    if (++scope.nesting > kMaxStatementNesting)
      return fail(item.offset, "statements nested too deeply");
    return scope;
  }

  static Fail unclosed(const Item& opener, std::string_view what, std::string_view closer) {
    return fail(opener.offset, "unclosed \"" + std::string(what) + "\" (missing \"" +
                                   std::string(closer) + "\")");
  }

  std::expected<void, SyntaxError> parse_if(Body& body, Tokens& tokens, const Item& item,
                                            Scope outer) {
    TE_TRY(scope, nested(outer, item));
    IfNode node;
    {
      ExpressionParser ep(tokens, scope.in_block);
      TE_TRY(cond, ep.expression());
      TE_CHECK(tokens.expect_end());
      node.branches.push_back(IfBranch{std::move(cond), {}});
    }
    for (;;) {
      TE_TRY(end, parse_body(node.branches.back().body, {"elif", "else", "endif"}, scope));
      if (end == items_.size()) return unclosed(item, "if", "endif");
      Item& term = items_[end];
      ++pos_;
      Tokens t(term.tokens, term.end_offset);
      std::string_view word = t.next().text;
      if (word == "elif") {
        ExpressionParser ep(t, scope.in_block);
        TE_TRY(cond, ep.expression());
        TE_CHECK(t.expect_end());
        node.branches.push_back(IfBranch{std::move(cond), {}});
        continue;
      }
      TE_CHECK(t.expect_end());
      if (word == "else") {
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
    if (tokens.accept_symbol(",")) {
      TE_TRY(second, tokens.expect_name("a loop variable"));
      node.key_name = std::move(first);
      node.value_name = std::move(second);
    } else {
      node.value_name = std::move(first);
    }
    if (!tokens.accept_word("in"))
      return fail(tokens.offset(), "expected \"in\", found " + tokens.describe_next());
    ExpressionParser ep(tokens, scope.in_block);
    TE_TRY(seq, ep.expression());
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
    if (outer.in_macro) return fail(item.offset, "a block inside a macro");
    TE_TRY(scope, nested(outer, item));
    scope.in_block = true;
    BlockNode node;
    TE_TRY(name, tokens.expect_name("a block name"));
    TE_CHECK(tokens.expect_end());
    if (!block_names_.insert(name).second)
      return fail(item.offset, "block \"" + name + "\" defined twice");
    node.name = std::move(name);
    TE_TRY(end, parse_body(node.body, {"endblock"}, scope));
    TE_CHECK(parse_named_end(end, item, "block", "endblock", node.name));
    body.push_back(Node{std::move(node), item.offset});
    return {};
  }

  std::expected<void, SyntaxError> parse_macro(Tokens& tokens, const Item& item, Scope outer) {
    if (!outer.top_level || outer.in_block)
      return fail(item.offset, "a macro must be defined at the top level of a template");
    TE_TRY(scope, nested(outer, item));
    scope.in_macro = true;
    Macro macro;
    macro.offset = item.offset;
    macro.owner = &t_;
    TE_TRY(name, tokens.expect_name("a macro name"));
    macro.name = std::move(name);
    TE_CHECK(tokens.expect_symbol("("));
    if (!tokens.accept_symbol(")")) {
      for (;;) {
        std::uint32_t at = tokens.offset();
        TE_TRY(param, tokens.expect_name("a parameter name"));
        for (const auto& p : macro.params) {
          if (p.name == param) return fail(at, "parameter \"" + param + "\" given twice");
        }
        Param p{std::move(param), nullptr};
        if (tokens.accept_symbol("=")) {
          ExpressionParser ep(tokens, false);
          TE_TRY(value, ep.expression());
          p.default_value = std::move(value);
        }
        macro.params.push_back(std::move(p));
        if (tokens.accept_symbol(")")) break;
        TE_CHECK(tokens.expect_symbol(","));
      }
    }
    TE_CHECK(tokens.expect_end());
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
    if (ns == "self") return fail(at, "\"self\" cannot name an imported namespace");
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
    if (t_.extends) return fail(item.offset, "a template can extend only one template");
    auto ref = std::make_unique<TemplateRef>();
    ref->offset = item.offset;
    TE_TRY(name, tokens.expect_string("the parent template's name"));
    TE_CHECK(tokens.expect_end());
    ref->name = std::move(name);
    t_.extends = std::move(ref);
    return {};
  }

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
  std::size_t pos_ = 0;
  std::set<std::string> block_names_;
};

}  // namespace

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
