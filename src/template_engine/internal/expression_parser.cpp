/*
 * Turns the tokens of one tag into an expression tree by recursive descent, with one method per
 * precedence level. From loosest to tightest the levels are: or, and, not, comparisons and "is"
 * tests, "~", "+" and "-", unary minus, "|" filters, and finally literals, lookups and calls.
 * Binary levels loop, so operators of one level group to the left. Two limits keep recursion
 * bounded: make() caps the height of each node it builds, and enter()/leave() cap how many
 * brackets, argument lists and prefix operators are open at once. The first failure stops parsing
 * and is returned as a SyntaxError carrying its byte offset.
 */
#include "template_engine/internal/expression_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "template_engine/internal/parser.hpp"
#include "template_engine/internal/try.hpp"

namespace template_engine::internal {
namespace {

// Every node is built here. Leaves pass 0 and get depth 1, and a parent gets one more than its
// deepest child. Example: in "a + b" both lookups have depth 1, so the Binary gets 2. Exceeding
// kMaxExpressionDepth fails before the node is stored.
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

// A missing child counts as height 0.
std::uint32_t depth_of(const ExprPtr& e) { return e ? e->depth : 0; }

// One instance parses one expression. It advances the caller's token stream, and `nesting_` is the
// only state of its own that changes.
class ExpressionParser {
 public:
  // `in_block` decides whether super() is accepted.
  ExpressionParser(Tokens& tokens, bool in_block) : t_(tokens), in_block_(in_block) {}

  std::expected<ExprPtr, SyntaxError> expression() { return parse_or(); }

 private:
  std::expected<ExprPtr, SyntaxError> parse_or() {
    TE_TRY(lhs, parse_and());
    while (t_.is_word("or")) {
      // The operator's offset, not the left operand's, becomes the node's offset. Example: "a or b
      // or c" builds ((a or b) or c) with depth 3.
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
    // "not" recurses on itself for chains like "not not x". make() only checks depth after the
    // operand returns, so enter() is what stops a long chain before the recursion goes deep.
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
      // The offset is taken before the operator is consumed, so the node points at the operator.
      std::uint32_t at = t_.offset();
      // Tests apply at comparison level and can chain: in "x is defined is string", the second
      // test's subject is the first test.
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
        // Comparisons chain to the left, so "a < b < c" compares the result of "a < b" with c.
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
    // "is not name" sets `negated` instead of building a Unary node.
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
          // A name followed by "=" is refused, since test arguments are positional, unlike filter
          // and macro arguments.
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
    // The node's depth covers the subject and every argument.
    return make(at, std::move(test), d);
  }

  std::expected<ExprPtr, SyntaxError> parse_concat() {
    TE_TRY(lhs, parse_additive());
    // "~" binds tighter than comparisons but looser than "+" and "-", so "a ~ b + c" concatenates
    // a with the sum.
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
    // Unary minus binds looser than filters: "-x | length" negates the filtered value.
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
          // The folded literal takes the minus sign's offset, so messages point at the sign.
          operand->offset = at;
          return operand;
        }
        // The integer parser stores values above the int64 maximum as unsigned. So
        // "-9223372036854775808" arrives here as 2^63 and folds to the int64 minimum, while larger
        // unsigned values stay a negate node.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= (std::uint64_t{1} << 63)) {
          std::uint64_t u = v.get<std::uint64_t>();
          v = u == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(u);
          operand->offset = at;
          return operand;
        }
        // A signed value here comes from an inner fold, as in "- -5", which folds back to 5. The
        // int64 minimum cannot be negated, so it stays a negate node.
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
    // Filters bind tightest of all operators and apply left to right: "x | trim | length" trims
    // first.
    while (t_.is_symbol("|")) {
      std::uint32_t at = t_.next().offset;
      FilterCall filter;
      TE_TRY(name, t_.expect_name("a filter name"));
      filter.name = std::move(name);
      std::uint32_t d = depth_of(subject);
      // Parentheses are optional: "x | trim" has no argument list and leaves `args` empty.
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
    // Consumes the "(" that the caller has already seen; enter() counts the whole list as one
    // nesting level.
    std::uint32_t open = t_.next().offset;
    TE_CHECK(enter(open));
    std::vector<NamedArg> args;
    if (!t_.accept_symbol(")")) {
      for (;;) {
        NamedArg arg;
        arg.offset = t_.offset();
        // Needs two tokens of lookahead, a name and then "=", before anything is consumed.
        if (!(t_.peek() && t_.peek()->kind == TokenKind::identifier && t_.is_symbol("=", 1)))
          return fail(t_.offset(), std::string(what) + " arguments must be named (name=value)");
        arg.name = std::string(t_.next().text);
        t_.next();
        // A repeated name, as in m(a=1, a=2), is refused at the second argument's offset.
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
    // A null token means the tag ended where a value was needed.
    if (!tok) return fail(at, "expected a value, found the end of the tag");
    switch (tok->kind) {
      case TokenKind::string: {
        t_.next();
        return make(at, Literal{Json(tok->value)}, 0);
      }
      case TokenKind::integer: {
        t_.next();
        // Values above the int64 maximum stay unsigned, which the fold in parse_unary relies on.
        // Anything past the uint64 range is an error.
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
        // Overflowing text such as "1e999" fails, and isfinite keeps infinities out of literals.
        if (ec != std::errc() || p != tok->text.data() + tok->text.size() || !std::isfinite(d))
          return fail(at, "number literal out of range");
        return make(at, Literal{Json(d)}, 0);
      }
      case TokenKind::symbol: {
        // Parentheses produce no node of their own, so "((1))" has depth 1. Only enter() sees this
        // nesting, which is why it is counted.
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
          // An empty array literal ends up with depth 1.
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
    // Both spellings of each boolean are accepted.
    if (word == "true" || word == "True") {
      t_.next();
      return make(at, Literal{Json(true)}, 0);
    }
    if (word == "false" || word == "False") {
      t_.next();
      return make(at, Literal{Json(false)}, 0);
    }
    // Other keywords cannot stand as values.
    if (is_keyword(word)) return fail(at, "expected a value, found \"" + std::string(word) + "\"");
    t_.next();
    // "ns::name" must be a call; the namespace is kept as written for later resolution.
    if (t_.is_symbol("::")) {
      t_.next();
      TE_TRY(name, t_.expect_name("a macro name"));
      if (!t_.is_symbol("(")) return fail(t_.offset(), "expected \"(\" after a macro name");
      return parse_macro_call(std::string(word), std::move(name), at);
    }
    if (t_.is_symbol("(")) {
      // super takes no arguments and is allowed only when the parser was created for a block.
      if (word == "super") {
        t_.next();
        TE_CHECK(t_.expect_symbol(")"));
        if (!in_block_) return fail(at, "super() outside a block");
        return make(at, SuperCall{}, 0);
      }
      // A bare name followed by "(" is a macro call with an empty namespace.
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
    // Steps accumulate until neither "." nor "[" follows, so ".name", ".0" and "[expr]" can come
    // in any order.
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
        // ".0" becomes an index step holding an unsigned literal, the same shape as a bracket
        // step.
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
        // `text` keeps string indexes readable and shows any other index as "[…]".
        if (auto* lit = std::get_if<Literal>(&index->node); lit && lit->value.is_string()) {
          lookup.text += "[\"" + lit->value.get<std::string>() + "\"]";
        } else {
          lookup.text += "[…]";
        }
        // Only index expressions add height; named steps add none, so "x.y.z" has depth 1.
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
    // Each successful enter is paired with a leave. After a failure the parser is abandoned, so
    // the count is never restored.
    if (++nesting_ > kMaxExpressionDepth) return fail(at, "expression nested too deeply");
    return {};
  }
  void leave() { --nesting_; }

  Tokens& t_;
  bool in_block_;
  std::uint32_t nesting_ = 0;
};

}  // namespace

std::expected<ExprPtr, SyntaxError> parse_expression(Tokens& tokens, bool in_block) {
  // A fresh parser per call starts with nesting at zero. Tokens after the expression are left for
  // the caller.
  ExpressionParser parser(tokens, in_block);
  return parser.expression();
}

}  // namespace template_engine::internal
