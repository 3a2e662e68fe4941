// Rendering: walks a resolved template tree over the context. The context is never copied:
// lookups yield pointers into it, and only computed values (filter results, sums, texts) are
// owned. Everything a rendering changes lives in its Renderer, so renderings run in parallel.

#include <memory>
#include <optional>

#include <boost/container/small_vector.hpp>

#include "template_engine/internal/state.hpp"
#include "template_engine/internal/try.hpp"
#include "template_engine/internal/values.hpp"

namespace template_engine::internal {
namespace {

// Upper bound on how many bodies may be rendering at once, counted across the whole rendering.
// Bodies of included parents, blocks and macros all add to it, and render_body checks it.
constexpr std::uint32_t kMaxRenderNesting = 320;

// The value of an expression: absent, a reference into the context or the tree, or owned.
const Json kTrue(true);
// Value::boolean points at one of these two shared constants, so comparisons and tests yield a
// reference and never own a Json.
const Json kFalse(false);

// A Value built by the default constructor is absent. get() may be called only when absent() is
// false, or it dereferences a null pointer. A referenced value must outlive the Value that points
// at it.
class Value {
 public:
  Value() = default;
  explicit Value(const Json* ref) : ref_(ref) {}
  explicit Value(Json owned) : owned_(std::move(owned)) {}
  static Value boolean(bool b) { return Value(b ? &kTrue : &kFalse); }

  bool absent() const { return ref_ == nullptr && !owned_; }
  // An owned value wins over a reference. The constructors never set both.
  const Json& get() const { return owned_ ? *owned_ : *ref_; }

  bool safe = false;  // printed without escaping (macro output, the `safe` filter)

 private:
  // Points into the context, a literal in the tree, a loop key or kTrue/kFalse.
  const Json* ref_ = nullptr;
  std::optional<Json> owned_;  // engaged only for computed values: most values are references
};

// Failures travel boxed: a pointer-sized error keeps the many successful returns cheap.
using ErrorBox = std::unique_ptr<Error>;
template <class T>
using Result = std::expected<T, ErrorBox>;

// The member `key` of `object`, nullptr when there is none or `object` is not an object. Uses
// the map directly: the JSON iterators cost more than the search itself.
const Json* member(const Json& object, const std::string& key) {
  // get_ptr yields nullptr for anything that is not an object, so a member of an array, text or
  // number is simply absent.
  const auto* map = object.get_ptr<const Json::object_t*>();
  if (map == nullptr) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}


// Holds all mutable state of one rendering. limits, the template, the context and the output
// string are borrowed and must outlive it.
class Renderer {
 public:
  Renderer(const Limits& limits, const Template& rendered, const Json& context, std::string& out)
      : limits_(limits), rendered_(rendered), context_(context), out_(&out) {
    // Bindings and lookups compare names by interned pointer. The function-local static interns
    // "loop" once per process, and its initialisation is thread-safe.
    static const std::string* const loop = intern("loop");
    loop_id_ = loop;
  }

  // Starts from the root template, the most distant ancestor set by inherit(). A child's own text
  // appears only through the block definitions collected in block_chain.
  Result<void> run() {
    current_ = rendered_.root;
    return render_body(rendered_.root->body);
  }

 private:
  // index is zero-based for the current item, and length is the size of the sequence.
  struct LoopState {
    std::size_t index = 0;
    std::size_t length = 0;
  };
  // A binding with a non-null loop is the `loop` variable, and its value is unused. Otherwise
  // value points at the bound Json.
  struct Binding {
    const std::string* name;  // interned
    const Json* value = nullptr;
    const LoopState* loop = nullptr;
  };
  // chain lists the definitions of one block, starting with the most derived template that defines
  // it. level is the definition being rendered now.
  struct BlockFrame {
    const std::vector<BlockDef>* chain;
    std::size_t level;
  };

  // Offsets are reported against current_, so an error inside a parent block or an imported macro
  // points into the text it came from.
  ErrorBox error(std::uint32_t offset, ErrorKind kind, std::string message) const {
    return std::make_unique<Error>(error_at(*current_, offset, kind, std::move(message)));
  }

  static std::string describe(const Expr& e) {
    if (const auto* l = std::get_if<Lookup>(&e.node)) return "`" + l->text + "`";
    return "value";
  }

  std::unexpected<ErrorBox> absent(const Expr& e, std::string_view use) const {
    return std::unexpected(
        error(e.offset, ErrorKind::absent_value, "absent value " + describe(e) + " " + std::string(use)));
  }

  // Counts every node and every macro call. The output size is checked before the next step rather
  // than after each append, so the output can exceed the limit by one append before this reports
  // it.
  Result<void> step(std::uint32_t offset) {
    if (++steps_ > limits_.max_steps)
      return std::unexpected(error(offset, ErrorKind::limit, "step budget of a rendering exceeded"));
    if (out_->size() > limits_.max_output_bytes)
      return std::unexpected(error(offset, ErrorKind::limit, "output size limit exceeded"));
    return {};
  }

  // ---- statements ---------------------------------------------------------------------------

  Result<void> render_body(const Body& body) {
    // An empty body returns before the nesting check, so an empty body never trips the limit.
    if (body.empty()) return {};
    // Statements inside macros inside statements…: the parser bounds each text, this bounds
    // their sum, so a rendering never needs more than a modest stack.
    if (nesting_ >= kMaxRenderNesting) {
      return std::unexpected(error(body.front().offset, ErrorKind::limit,
                                   "statements and macro calls nested too deeply"));
    }
    ++nesting_;
    for (const Node& node : body) {
      auto r = render_node(node);
      if (!r) {
        // nesting_ is restored on every exit path, so a failed body leaves the counter as it found
        // it.
        --nesting_;
        return r;
      }
    }
    --nesting_;
    return {};
  }

  Result<void> render_node(const Node& node) {
    TE_CHECK(step(node.offset));
    // The case numbers must follow the order of the alternatives of Node::node. std::get throws if
    // a case and its alternative disagree.
    switch (node.node.index()) {
      case 0:
        out_->append(std::get<TextNode>(node.node).text);
        return {};
      case 1:
        return render_output(*std::get<OutputNode>(node.node).expr);
      case 2: {
        const IfNode& n = std::get<IfNode>(node.node);
        // The first branch whose condition holds is rendered. Conditions after it are not
        // evaluated.
        for (const IfBranch& branch : n.branches) {
          TE_TRY(yes, truth(*branch.condition));
          if (yes) return render_body(branch.body);
        }
        return render_body(n.otherwise);
      }
      case 3:
        return render_for(std::get<ForNode>(node.node), node.offset);
      case 4:
        return render_block(std::get<BlockNode>(node.node));
    }
    // Any other alternative renders nothing.
    return {};
  }

  Result<void> render_output(const Expr& e) {
    // Macro calls and super() in output position write straight into the output, instead of
    // building a text Value as eval() does.
    if (const auto* call = std::get_if<MacroCall>(&e.node)) return call_macro(*call, e, *out_);
    if (std::holds_alternative<SuperCall>(e.node)) return call_super(e, *out_);
    TE_TRY(v, eval(e));
    if (v.absent()) return absent(e, "printed");
    const Escaper* escaper = rendered_.escaper;
    // Safe values, and templates with no escaper, are printed without escaping.
    if (v.safe || escaper == nullptr) {
      append_printed(v.get(), *out_);
    } else if (v.get().is_string()) {
      (*escaper)(v.get().get_ref<const std::string&>(), *out_);
    } else {
      // A non-text value is printed into the reused scratch_ buffer first, then escaped as a
      // whole.
      scratch_.clear();
      append_printed(v.get(), scratch_);
      (*escaper)(scratch_, *out_);
    }
    return {};
  }

  Result<void> render_for(const ForNode& n, std::uint32_t offset) {
    TE_TRY(seq, eval(*n.sequence));
    if (seq.absent()) return absent(*n.sequence, "iterated");
    const Json& s = seq.get();
    // Arrays take one loop variable and objects take two. Anything else cannot be iterated.
    if (!s.is_array() && !s.is_object()) {
      return std::unexpected(error(n.sequence->offset, ErrorKind::type,
                                   "cannot iterate over " + std::string(type_name(s))));
    }
    if (s.is_array() && !n.key_name.empty()) {
      return std::unexpected(error(offset, ErrorKind::type,
                                   "two loop variables need an object, not an array"));
    }
    if (s.is_object() && n.key_name.empty()) {
      return std::unexpected(error(offset, ErrorKind::type,
                                   "iterating an object needs two loop variables (for k, v in …)"));
    }
    // An empty sequence renders the `else` body, with no loop variables bound.
    if (s.empty()) return render_body(n.otherwise);

    // The LoopState lives in this stack frame and the `loop` binding points at it. It stays valid
    // because the bindings are removed before this function returns normally.
    LoopState loop{0, s.size()};
    const std::size_t base = scope_.size();
    // The loop binding is pushed first. Lookups search from the newest binding down, so a loop
    // variable named `loop` hides the loop attributes.
    scope_.push_back(Binding{loop_id_, nullptr, &loop});
    if (s.is_array()) {
      // The binding is addressed by index, not by pointer, because the body may push bindings and
      // reallocate scope_.
      const std::size_t slot = scope_.size();
      scope_.push_back(Binding{n.value_id, nullptr, nullptr});
      for (const Json& item : s) {
        // Each item is bound by reference into the sequence, which `seq` keeps alive for the whole
        // loop.
        scope_[slot].value = &item;
        TE_CHECK(render_body(n.body));
        ++loop.index;
      }
    } else {
      // Object keys are plain strings, so each key is copied into this Json, giving the key
      // binding something to point at.
      Json key;
      const std::size_t slot = scope_.size();
      scope_.push_back(Binding{n.key_id, &key, nullptr});
      scope_.push_back(Binding{n.value_id, nullptr, nullptr});
      for (auto it = s.begin(); it != s.end(); ++it) {
        key = it.key();
        scope_[slot + 1].value = &it.value();
        TE_CHECK(render_body(n.body));
        ++loop.index;
      }
    }
    // Removes the loop's bindings, including any the body left above them.
    scope_.resize(base);
    return {};
  }

  Result<void> render_block(const BlockNode& b) {
    auto it = rendered_.block_chain.find(b.name);
    // Without a definition in the chain, the block renders its own body inline.
    if (it == rendered_.block_chain.end() || it->second.empty()) return render_body(b.body);
    // Level 0 is the definition from the most derived template that defines this block.
    return render_block_def(it->second, 0);
  }

  Result<void> render_block_def(const std::vector<BlockDef>& chain, std::size_t level) {
    // current_ follows the template that owns the definition, so errors cite that template's text.
    // It is restored even when rendering fails.
    const Template* saved = current_;
    current_ = chain[level].owner;
    block_stack_.push_back(BlockFrame{&chain, level});
    auto r = render_body(chain[level].block->body);
    block_stack_.pop_back();
    current_ = saved;
    return r;
  }

  // Renders the next definition up the chain for the innermost block being rendered, i.e. the
  // parent's version of that block.
  Result<void> call_super(const Expr& e, std::string& out) {
    if (block_stack_.empty())
      return std::unexpected(error(e.offset, ErrorKind::unresolved, "super() outside a block"));
    BlockFrame frame = block_stack_.back();
    // For example, a chain of two definitions rendering level 1 has no level 2, so super() there
    // is an error.
    if (frame.level + 1 >= frame.chain->size()) {
      return std::unexpected(error(e.offset, ErrorKind::unresolved,
                                   "super(): block \"" + (*frame.chain)[frame.level].block->name +
                                       "\" has no parent definition"));
    }
    // The output is redirected so that super() used inside an expression can capture its text. The
    // original output is restored afterwards.
    std::string* saved_out = out_;
    out_ = &out;
    auto r = render_block_def(*frame.chain, frame.level + 1);
    out_ = saved_out;
    return r;
  }

  Result<void> call_macro(const MacroCall& call, const Expr& e, std::string& out) {
    const Macro& m = *call.target;
    // Checked before the step is counted, so a call refused for depth does not count as a step.
    if (depth_ >= limits_.max_macro_depth) {
      return std::unexpected(error(e.offset, ErrorKind::limit,
                                   "macros nested more than " +
                                       std::to_string(limits_.max_macro_depth) + " deep"));
    }
    TE_CHECK(step(e.offset));
    // Arguments are references into the caller's values where possible; `holders` keeps the
    // computed ones and must not grow once references point into it.
    boost::container::small_vector<Value, 6> holders(m.params.size());
    boost::container::small_vector<const Json*, 6> values(m.params.size(), nullptr);
    for (std::size_t i = 0; i < m.params.size(); ++i) {
      // Index of the call argument that feeds parameter i, or -1 when the parameter takes its
      // default.
      const int a = call.arg_of_param[i];
      if (a < 0) continue;
      const Expr& arg = *call.args[static_cast<std::size_t>(a)].value;
      // Arguments are evaluated in the caller's scope, before frame_base_ moves.
      TE_TRY(v, ref(arg, holders[i]));
      if (v == nullptr) return absent(arg, "passed as \"" + m.params[i].name + "\"");
      values[i] = v;
    }

    const std::size_t saved_base = frame_base_;
    const std::size_t saved_size = scope_.size();
    const bool saved_top = top_frame_;
    const Template* saved_template = current_;
    std::string* saved_out = out_;
    // Raising frame_base_ hides every caller binding from lookups. Clearing top_frame_ hides the
    // context, so a macro sees only its parameters.
    frame_base_ = scope_.size();
    top_frame_ = false;
    current_ = m.owner;
    out_ = &out;
    ++depth_;
    Result<void> r;
    // Parameters are bound one by one in order. A default is evaluated only after the earlier
    // parameters are pushed and the caller is hidden, which is why it sees exactly those.
    for (std::size_t i = 0; i < m.params.size() && r; ++i) {
      if (call.arg_of_param[i] < 0) {
        // Defaults see the parameters before them, nothing else.
        auto v = ref(*m.params[i].default_value, holders[i]);
        if (!v) {
          r = std::unexpected(std::move(v.error()));
          break;
        }
        if (*v == nullptr) {
          r = absent(*m.params[i].default_value, "as the default of \"" + m.params[i].name + "\"");
          break;
        }
        values[i] = *v;
      }
      scope_.push_back(Binding{m.params[i].id, values[i], nullptr});
    }
    // The body runs only if every default evaluated.
    if (r) r = render_body(m.body);
    // Everything saved above is restored whether or not the call failed, so the caller's scope,
    // template and output are intact.
    --depth_;
    out_ = saved_out;
    current_ = saved_template;
    top_frame_ = saved_top;
    frame_base_ = saved_base;
    scope_.resize(saved_size);
    return r;
  }

  // ---- expressions --------------------------------------------------------------------------

  // Truth of a condition: an absent key is false. Conditions are computed as booleans directly,
  // without building values.
  Result<bool> truth(const Expr& e) {
    // Case numbers follow the alternatives of Expr::node: 2 is a lookup, 3 unary, 4 binary and 5 a
    // test.
    switch (e.node.index()) {
      case 2: {
        Value holder;
        // A missing name or member is simply false here. Printing or iterating it would be an
        // error instead.
        TE_TRY(v, lookup_ref(std::get<Lookup>(e.node), holder));
        return v != nullptr && is_true(*v);
      }
      case 3: {
        const Unary& u = std::get<Unary>(e.node);
        if (u.op == UnaryOp::logical_not) {
          TE_TRY(yes, truth(*u.operand));
          return !yes;
        }
        // Unary minus falls through to full evaluation.
        break;
      }
      case 4:
        return binary_truth(std::get<Binary>(e.node), e);
      case 5:
        return test_truth(std::get<TestCall>(e.node), e);
      default:
        break;
    }
    TE_TRY(v, eval(e));
    // Any other expression is evaluated; an absent result counts as false.
    return !v.absent() && is_true(v.get());
  }

  Result<Value> eval(const Expr& e) {
    switch (e.node.index()) {
      case 0:
        // Literals are referenced in the tree, never copied.
        return Value(&std::get<Literal>(e.node).value);
      case 1:
        return eval_array(std::get<ArrayLiteral>(e.node));
      case 2:
        return lookup(std::get<Lookup>(e.node));
      case 3:
        return eval_unary(std::get<Unary>(e.node), e);
      case 4:
        return eval_binary(std::get<Binary>(e.node), e);
      case 5:
        return eval_test(std::get<TestCall>(e.node), e);
      case 6:
        return eval_filter(std::get<FilterCall>(e.node), e);
      // Macro output is captured as text and marked safe, so it is not escaped a second time when
      // printed.
      case 7: {
        std::string text;
        TE_CHECK(call_macro(std::get<MacroCall>(e.node), e, text));
        Value v(Json(std::move(text)));
        v.safe = true;
        return v;
      }
      case 8: {
        std::string text;
        TE_CHECK(call_super(e, text));
        Value v(Json(std::move(text)));
        v.safe = true;
        return v;
      }
    }
    // Any other alternative yields an absent value.
    return Value();
  }

  Result<Value> eval_array(const ArrayLiteral& a) {
    Json array = Json::array();
    for (const ExprPtr& item : a.items) {
      TE_TRY(v, eval(*item));
      // Absent items are an error rather than holes. Present items are copied into the new array.
      if (v.absent()) return absent(*item, "in a list");
      array.push_back(v.get());
    }
    return Value(std::move(array));
  }

  Result<Value> lookup(const Lookup& l) {
    Value holder;
    TE_TRY(found, lookup_ref(l, holder));
    // A loop attribute comes back owned in the holder. Any other value is returned as a reference.
    if (!holder.absent()) return holder;
    return found ? Value(found) : Value();
  }

  // The value of `l`, nullptr when absent; `holder` keeps a computed value (loop attributes).
  Result<const Json*> lookup_ref(const Lookup& l, Value& holder) {
    const Json* cur = nullptr;
    bool found = false;
    // Searches from the newest binding down to frame_base_. Inner loops therefore shadow outer
    // ones, and a macro never sees its caller's names.
    for (std::size_t i = scope_.size(); i > frame_base_; --i) {
      const Binding& b = scope_[i - 1];
      if (b.name != l.root_id) continue;
      if (b.loop != nullptr) {
        TE_TRY(v, loop_lookup(*b.loop, l));
        holder = std::move(v);
        return holder.absent() ? nullptr : &holder.get();
      }
      found = true;
      cur = b.value;
      break;
    }
    // The context is consulted only outside macros and only when no binding matches.
    if (!found && top_frame_) cur = top_level(l);
    // Fast path for plain dotted names: one member lookup per step, stopping at the first missing
    // one.
    if (!l.has_index_steps) {
      for (std::size_t i = 0; i < l.steps.size() && cur != nullptr; ++i)
        cur = member(*cur, l.steps[i].name);
      return cur;
    }
    return walk(cur, l, 0);
  }

  // A member of the context, remembered by name for the rest of the rendering.
  const Json* top_level(const Lookup& l) {
    for (const auto& [name, value] : top_cache_) {
      if (name == l.root_id) return value;
    }
    const Json* value = member(context_, l.root);
    if (top_cache_.size() < 16) top_cache_.emplace_back(l.root_id, value);
    return value;
  }

  // The value of `e` without copying literals and lookups; nullptr when absent.
  Result<const Json*> ref(const Expr& e, Value& holder) {
    if (const auto* lit = std::get_if<Literal>(&e.node)) return &lit->value;
    if (const auto* l = std::get_if<Lookup>(&e.node)) return lookup_ref(*l, holder);
    TE_TRY(v, eval(e));
    holder = std::move(v);
    return holder.absent() ? nullptr : &holder.get();
  }

  // Follows the steps of `l` from `first` on; nullptr when a step finds nothing.
  Result<const Json*> walk(const Json* cur, const Lookup& l, std::size_t first) {
    for (std::size_t i = first; i < l.steps.size() && cur != nullptr; ++i) {
      const PathStep& s = l.steps[i];
      // A dotted step selects a member, and member() yields nullptr when cur is not an object.
      if (!s.index) {
        cur = member(*cur, s.name);
        continue;
      }
      // An index expression is evaluated in the current scope, so it may use loop variables.
      TE_TRY(key, eval(*s.index));
      if (key.absent()) return absent(*s.index, "used as an index");
      const Json& k = key.get();
      // A text index selects an object member, as a dotted step would.
      if (k.is_string()) {
        cur = member(*cur, k.get_ref<const std::string&>());
      } else if (k.is_number_integer()) {
        // Values stored as unsigned are never negative, so only signed integers are tested for
        // sign. The size comparison runs only when the value is not negative.
        const bool negative = !k.is_number_unsigned() && k.get<std::int64_t>() < 0;
        // Out of range is absent, not an error. On a three-item array, an index of 3 or -1 yields
        // nullptr.
        if (!cur->is_array() || negative || k.get<std::uint64_t>() >= cur->size()) return nullptr;
        cur = &(*cur)[static_cast<std::size_t>(k.get<std::uint64_t>())];
      } else {
        return std::unexpected(error(s.index->offset, ErrorKind::type,
                                     "an index must be a text or an integer, not " +
                                         std::string(type_name(k))));
      }
    }
    return cur;
  }

  // loop.index, loop.index0, loop.first, loop.last, loop.length, or `loop` as an object.
  Result<Value> loop_lookup(const LoopState& s, const Lookup& l) {
    // Fast path for `loop.attr`. An unknown attribute is absent.
    if (l.steps.size() == 1 && !l.steps[0].index) {
      const std::string& attr = l.steps[0].name;
      if (attr == "index") return Value(Json(static_cast<std::uint64_t>(s.index + 1)));
      if (attr == "index0") return Value(Json(static_cast<std::uint64_t>(s.index)));
      if (attr == "first") return Value::boolean(s.index == 0);
      if (attr == "last") return Value::boolean(s.index + 1 == s.length);
      if (attr == "length") return Value(Json(static_cast<std::uint64_t>(s.length)));
      return Value();
    }
    // Any other use, such as `loop` alone or `loop["index"]`, walks this object. For the second of
    // three items it holds index 2, index0 1, first false, last false and length 3.
    const Json object{{"index", s.index + 1},
                      {"index0", s.index},
                      {"first", s.index == 0},
                      {"last", s.index + 1 == s.length},
                      {"length", s.length}};
    TE_TRY(end, walk(&object, l, 0));
    // The result is copied, because `object` dies when this function returns.
    return end ? Value(Json(*end)) : Value();
  }

  Result<Value> eval_unary(const Unary& u, const Expr& e) {
    if (u.op == UnaryOp::logical_not) {
      TE_TRY(yes, truth(*u.operand));
      return Value::boolean(!yes);
    }
    TE_TRY(v, eval(*u.operand));
    if (v.absent()) return absent(*u.operand, "negated");
    // Negation is computed as 0 - v through add(). A type error from add() becomes a type error at
    // this expression.
    auto r = add(Json(std::int64_t{0}), v.get(), true);
    if (!r) return std::unexpected(error(e.offset, ErrorKind::type, std::move(r.error())));
    return Value(std::move(*r));
  }

  // Every operator except add, subtract and concat yields a boolean and is computed by
  // binary_truth.
  static bool is_boolean_op(BinaryOp op) {
    return op != BinaryOp::add && op != BinaryOp::subtract && op != BinaryOp::concat;
  }

  Result<Value> eval_binary(const Binary& b, const Expr& e) {
    if (is_boolean_op(b.op)) {
      TE_TRY(yes, binary_truth(b, e));
      return Value::boolean(yes);
    }
    // The left operand is evaluated before the right one. Either being absent is an error.
    TE_TRY(lhs, eval(*b.lhs));
    if (lhs.absent()) return absent(*b.lhs, use_of(b.op));
    TE_TRY(rhs, eval(*b.rhs));
    if (rhs.absent()) return absent(*b.rhs, use_of(b.op));
    // Concatenation prints both operands as they would appear in the output and joins the texts.
    if (b.op == BinaryOp::concat) {
      std::string text;
      append_printed(lhs.get(), text);
      append_printed(rhs.get(), text);
      return Value(Json(std::move(text)));
    }
    auto sum = add(lhs.get(), rhs.get(), b.op == BinaryOp::subtract);
    if (!sum) return std::unexpected(error(e.offset, ErrorKind::type, std::move(sum.error())));
    return Value(std::move(*sum));
  }

  // and, or, comparisons and in.
  Result<bool> binary_truth(const Binary& b, const Expr& e) {
    // and/or short-circuit and yield booleans, not the operand values.
    if (b.op == BinaryOp::logical_and) {
      TE_TRY(l, truth(*b.lhs));
      if (!l) return false;
      return truth(*b.rhs);
    }
    if (b.op == BinaryOp::logical_or) {
      TE_TRY(l, truth(*b.lhs));
      if (l) return true;
      return truth(*b.rhs);
    }
    // Arithmetic used as a condition is evaluated, and the result's truth is taken.
    if (!is_boolean_op(b.op)) {
      TE_TRY(v, eval_binary(b, e));
      return is_true(v.get());
    }
    // Comparisons take their operands by reference, so looked-up values are never copied.
    Value lhs_holder, rhs_holder;
    TE_TRY(lhs, ref(*b.lhs, lhs_holder));
    if (lhs == nullptr) return absent(*b.lhs, use_of(b.op));
    TE_TRY(rhs, ref(*b.rhs, rhs_holder));
    if (rhs == nullptr) return absent(*b.rhs, use_of(b.op));
    const Json& l = *lhs;
    const Json& r = *rhs;
    switch (b.op) {
      case BinaryOp::equal: return equal(l, r);
      case BinaryOp::not_equal: return !equal(l, r);
      case BinaryOp::in:
      case BinaryOp::not_in: {
        // For `in`, the right operand is the haystack and the left one the needle.
        auto found = contains(r, l);
        if (!found) return std::unexpected(error(e.offset, ErrorKind::type, std::move(found.error())));
        return b.op == BinaryOp::in ? *found : !*found;
      }
      default: {
        // Ordering operators use compare(), which fails when the two values cannot be ordered.
        auto order = compare(l, r);
        if (!order) return std::unexpected(error(e.offset, ErrorKind::type, std::move(order.error())));
        if (b.op == BinaryOp::less) return *order < 0;
        if (b.op == BinaryOp::greater) return *order > 0;
        if (b.op == BinaryOp::less_equal) return *order <= 0;
        return *order >= 0;
      }
    }
  }

  static std::string_view use_of(BinaryOp op) {
    switch (op) {
      case BinaryOp::add:
      case BinaryOp::subtract: return "used in arithmetic";
      case BinaryOp::concat: return "joined with ~";
      case BinaryOp::in:
      case BinaryOp::not_in: return "used with in";
      default: return "compared";
    }
  }

  // `needle in haystack`: a text in a text, an element of an array, a key of an object.
  static std::expected<bool, std::string> contains(const Json& haystack, const Json& needle) {
    // A text needle is searched as a substring, so "ell" in "hello" is true.
    if (haystack.is_string()) {
      if (!needle.is_string())
        return std::unexpected("cannot look for " + std::string(type_name(needle)) + " in a text");
      return haystack.get_ref<const std::string&>().find(needle.get_ref<const std::string&>()) !=
             std::string::npos;
    }
    if (haystack.is_array()) {
      for (const Json& item : haystack) {
        // Array membership uses equal(), the same test as ==.
        if (equal(item, needle)) return true;
      }
      return false;
    }
    if (haystack.is_object()) {
      if (!needle.is_string())
        return std::unexpected("object keys are texts, not " + std::string(type_name(needle)));
      // For an object, only its keys are searched, not its values.
      return haystack.contains(needle.get_ref<const std::string&>());
    }
    return std::unexpected("cannot look inside " + std::string(type_name(haystack)));
  }

  Result<Value> eval_test(const TestCall& t, const Expr& e) {
    TE_TRY(yes, test_truth(t, e));
    return Value::boolean(yes);
  }

  Result<bool> test_truth(const TestCall& t, const Expr& e) {
    Value holder;
    TE_TRY(subject, ref(*t.subject, holder));
    bool yes = false;
    // defined and undefined need no function. For an absent subject under `undefined`, both sides
    // of the comparison are true, so the test holds.
    if (t.builtin != BuiltinTest::none) {
      yes = (subject == nullptr) == (t.builtin == BuiltinTest::undefined);
    } else {
      Json built;
      const Json* args = &t.args_array;
      // Constant arguments were folded into args_array by the resolver. Otherwise they are
      // evaluated on every call, and none may be absent.
      if (!t.constant_args) {
        built = Json::array();
        for (const ExprPtr& a : t.args) {
          TE_TRY(v, eval(*a));
          if (v.absent()) return absent(*a, "passed to test \"" + t.name + "\"");
          built.push_back(v.get());
        }
        args = &built;
      }
      std::expected<bool, std::string> r;
      try {
        // The subject is passed as nullptr when absent, so custom tests can accept missing values.
        r = (*t.fn)(subject, *args);
      } catch (const std::exception& ex) {
        r = std::unexpected(std::string(ex.what()));
      }
      if (!r) {
        return std::unexpected(
            error(e.offset, ErrorKind::test, "test \"" + t.name + "\": " + std::move(r.error())));
      }
      yes = *r;
    }
    // Negation (`is not`) is applied after the test.
    return t.negated ? !yes : yes;
  }

  Result<Value> eval_filter(const FilterCall& f, const Expr& e) {
    TE_TRY(subject, eval(*f.subject));
    // `default` is the only filter that accepts an absent subject. Its fallback is evaluated only
    // when it is needed.
    if (f.builtin == BuiltinFilter::default_value) {
      if (!subject.absent()) return subject;
      const Expr& fallback = *f.args.front().value;
      TE_TRY(v, eval(fallback));
      if (v.absent()) return absent(fallback, "given as a default");
      return v;
    }
    if (subject.absent()) return absent(*f.subject, "passed to filter \"" + f.name + "\"");
    // `safe` keeps the value, by reference if it was one, and only sets the flag.
    if (f.builtin == BuiltinFilter::safe) {
      subject.safe = true;
      return subject;
    }
    Json built;
    const Json* args = &f.args_object;
    // Named arguments are passed as an object keyed by parameter name. A repeated name keeps the
    // last value.
    if (!f.constant_args) {
      built = Json::object();
      for (const NamedArg& a : f.args) {
        TE_TRY(v, eval(*a.value));
        if (v.absent()) return absent(*a.value, "passed to filter \"" + f.name + "\"");
        built[a.name] = v.get();
      }
      args = &built;
    }
    std::expected<Json, std::string> r;
    try {
      r = (*f.fn)(subject.get(), *args);
    } catch (const std::exception& ex) {
      r = std::unexpected(std::string(ex.what()));
    }
    if (!r) {
      return std::unexpected(
          error(e.offset, ErrorKind::filter, "filter \"" + f.name + "\": " + std::move(r.error())));
    }
    return Value(std::move(*r));
  }

  const Limits& limits_;
  const Template& rendered_;
  const Json& context_;
  // Swapped by macro calls and super() to capture text, and always restored when they return.
  std::string* out_;
  const Template* current_ = nullptr;  // the template whose text is being rendered
  // One stack of bindings for loops and macro parameters. Only entries above frame_base_ are
  // visible.
  std::vector<Binding> scope_;
  std::size_t frame_base_ = 0;
  bool top_frame_ = true;  // the context is visible (not inside a macro)
  std::vector<BlockFrame> block_stack_;
  std::uint32_t depth_ = 0;    // macro calls
  std::uint32_t nesting_ = 0;  // bodies being rendered
  // Counted across the whole rendering, macros included.
  std::uint64_t steps_ = 0;
  std::string scratch_;
  const std::string* loop_id_ = nullptr;
  std::vector<std::pair<const std::string*, const Json*>> top_cache_;
};

}  // namespace

std::expected<void, Error> render(const Limits& limits, const Template& t, const Json& context,
                                  std::string& out) {
  Renderer renderer(limits, t, context, out);
  auto r = renderer.run();
  // Unboxes the error for the public result.
  if (!r) return std::unexpected(std::move(*r.error()));
  return {};
}

}  // namespace template_engine::internal
