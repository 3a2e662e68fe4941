#pragma once
// The template tree. The parser builds it, Registry::finalize() fills in the resolved pointers
// (macro targets, filters, tests, parents), and from then on renderers only read it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_engine/registry.hpp"

namespace template_engine::internal {

using Json = nlohmann::json;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
struct Macro;
struct Template;
struct Node;
using Body = std::vector<Node>;

// ---- expressions ----------------------------------------------------------------------------

struct Literal {
  Json value;
};

struct ArrayLiteral {
  std::vector<ExprPtr> items;
};

// One step of a lookup: ".name" (index == nullptr) or "[index]".
struct PathStep {
  std::string name;
  ExprPtr index;
};

// root.step.step…; `text` is the lookup as written, for messages.
struct Lookup {
  std::string root;
  std::vector<PathStep> steps;
  std::string text;
  const std::string* root_id = nullptr;  // resolved: interned `root`, compared by address
  bool has_index_steps = false;          // resolved: some step is "[…]" or ".0"
};

enum class UnaryOp { logical_not, negate };
struct Unary {
  UnaryOp op;
  ExprPtr operand;
};

enum class BinaryOp {
  logical_and, logical_or,
  equal, not_equal, less, greater, less_equal, greater_equal,
  in, not_in,
  add, subtract, concat,
};
struct Binary {
  BinaryOp op;
  ExprPtr lhs;
  ExprPtr rhs;
};

struct NamedArg {
  std::string name;
  ExprPtr value;
  std::uint32_t offset = 0;
};

enum class BuiltinTest { none, defined, undefined };
struct TestCall {
  ExprPtr subject;
  std::string name;
  bool negated = false;
  std::vector<ExprPtr> args;
  // resolved
  BuiltinTest builtin = BuiltinTest::none;
  const Test* fn = nullptr;
  bool constant_args = false;  // every argument is a literal: `args_array` holds them
  Json args_array;
};

enum class BuiltinFilter { none, default_value, safe };
struct FilterCall {
  ExprPtr subject;
  std::string name;
  std::vector<NamedArg> args;
  // resolved
  BuiltinFilter builtin = BuiltinFilter::none;
  const Filter* fn = nullptr;
  bool constant_args = false;  // every argument is a literal: `args_object` holds them
  Json args_object;
};

struct MacroCall {
  std::string ns;  // empty or "self": a macro of the template the call is written in
  std::string name;
  std::vector<NamedArg> args;
  // resolved
  const Macro* target = nullptr;
  std::vector<int> arg_of_param;  // per parameter: index into args, or -1 for its default
};

struct SuperCall {};

struct Expr {
  std::variant<Literal, ArrayLiteral, Lookup, Unary, Binary, TestCall, FilterCall, MacroCall,
               SuperCall>
      node;
  std::uint32_t offset = 0;  // byte offset of the expression in the template text
  std::uint32_t depth = 1;   // height of the subtree, bounded by the parser
};

// ---- statements -----------------------------------------------------------------------------

struct TextNode {
  std::string text;
};

struct OutputNode {
  ExprPtr expr;
};

struct IfBranch {
  ExprPtr condition;
  Body body;
};
struct IfNode {
  std::vector<IfBranch> branches;
  Body otherwise;
};

struct ForNode {
  std::string key_name;    // empty unless "for k, v in …"
  std::string value_name;
  const std::string* key_id = nullptr;  // resolved: interned names
  const std::string* value_id = nullptr;
  ExprPtr sequence;
  Body body;
  Body otherwise;
};

struct BlockNode {
  std::string name;
  Body body;
};

struct Node {
  std::variant<TextNode, OutputNode, IfNode, ForNode, BlockNode> node;
  std::uint32_t offset = 0;
};

// ---- declarations ---------------------------------------------------------------------------

struct Param {
  std::string name;
  ExprPtr default_value;  // null when the argument is required
  const std::string* id = nullptr;  // resolved: interned `name`
};

// The one address of a name: names of variables are compared by address while rendering.
// Entries live for the program's life.
const std::string* intern(std::string_view name);

struct Macro {
  std::string name;
  std::vector<Param> params;
  Body body;
  std::uint32_t offset = 0;
  const Template* owner = nullptr;
};

// An "import" or an "extends": a template named in the text.
struct TemplateRef {
  std::string name;
  std::string ns;  // import only
  std::uint32_t offset = 0;
  const Template* target = nullptr;  // resolved
};

struct BlockDef {
  const BlockNode* block = nullptr;
  const Template* owner = nullptr;
};

struct Template {
  std::string name;
  std::string source;
  Body body;
  std::unique_ptr<TemplateRef> extends;
  std::vector<TemplateRef> imports;
  std::map<std::string, Macro, std::less<>> macros;
  std::map<std::string, const BlockNode*, std::less<>> blocks;  // blocks written in this text

  // resolved
  const Template* root = this;  // the top of the inheritance chain: its body is rendered
  std::map<std::string, std::vector<BlockDef>, std::less<>> block_chain;  // most derived first
  const Escaper* escaper = nullptr;
};

}  // namespace template_engine::internal
