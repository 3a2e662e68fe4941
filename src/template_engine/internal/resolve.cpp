// Resolution: binds every name a template uses (parent, imports, macros, filters, tests,
// escaper) once, so rendering never looks a name up in the registry.

#include <algorithm>
#include <mutex>
#include <set>

#include "template_engine/internal/state.hpp"
#include "template_engine/internal/try.hpp"

namespace template_engine::internal {
namespace {

using ResolveResult = std::expected<void, Error>;

// Rewrites one template's tree in place. It interns names and binds each test, filter and macro
// call to its target, so rendering needs no registry.
class Resolver {
 public:
  Resolver(Registry::State& state, Template& t) : state_(state), t_(t) {}

  // Parameter names are interned before defaults are resolved, and macros are resolved before the
  // top-level body.
  ResolveResult run() {
    for (auto& [name, macro] : t_.macros) {
      for (Param& p : macro.params) {
        p.id = intern(p.name);
        if (p.default_value) TE_CHECK(expr(*p.default_value));
      }
      TE_CHECK(body(macro.body));
    }
    return body(t_.body);
  }

 private:
  std::unexpected<Error> fail(std::uint32_t offset, ErrorKind kind, std::string message) {
    return std::unexpected(error_at(t_, offset, kind, std::move(message)));
  }

  ResolveResult body(Body& b) {
    for (Node& node : b) {
      if (auto* n = std::get_if<OutputNode>(&node.node)) {
        TE_CHECK(expr(*n->expr));
      } else if (auto* n = std::get_if<IfNode>(&node.node)) {
        for (IfBranch& branch : n->branches) {
          TE_CHECK(expr(*branch.condition));
          TE_CHECK(body(branch.body));
        }
        TE_CHECK(body(n->otherwise));
      } else if (auto* n = std::get_if<ForNode>(&node.node)) {
        // The key name is interned even when empty; the renderer binds it only when iterating an
        // object.
        n->key_id = intern(n->key_name);
        n->value_id = intern(n->value_name);
        TE_CHECK(expr(*n->sequence));
        TE_CHECK(body(n->body));
        TE_CHECK(body(n->otherwise));
      } else if (auto* n = std::get_if<BlockNode>(&node.node)) {
        TE_CHECK(body(n->body));
      }
    }
    return {};
  }

  ResolveResult expr(Expr& e) {
    if (auto* n = std::get_if<ArrayLiteral>(&e.node)) {
      for (ExprPtr& item : n->items) TE_CHECK(expr(*item));
    } else if (auto* n = std::get_if<Lookup>(&e.node)) {
      n->root_id = intern(n->root);
      // Recomputed on every run. It selects the fast path in lookup_ref, which applies when no
      // step is an index.
      n->has_index_steps = false;
      for (PathStep& s : n->steps) {
        n->has_index_steps = n->has_index_steps || s.index != nullptr;
        if (s.index) TE_CHECK(expr(*s.index));
      }
    } else if (auto* n = std::get_if<Unary>(&e.node)) {
      TE_CHECK(expr(*n->operand));
    } else if (auto* n = std::get_if<Binary>(&e.node)) {
      TE_CHECK(expr(*n->lhs));
      TE_CHECK(expr(*n->rhs));
    } else if (auto* n = std::get_if<TestCall>(&e.node)) {
      TE_CHECK(expr(*n->subject));
      for (ExprPtr& a : n->args) TE_CHECK(expr(*a));
      TE_CHECK(test(*n, e));
    } else if (auto* n = std::get_if<FilterCall>(&e.node)) {
      TE_CHECK(expr(*n->subject));
      for (NamedArg& a : n->args) TE_CHECK(expr(*a.value));
      TE_CHECK(filter(*n, e));
    } else if (auto* n = std::get_if<MacroCall>(&e.node)) {
      for (NamedArg& a : n->args) TE_CHECK(expr(*a.value));
      TE_CHECK(macro_call(*n, e));
    }
    return {};
  }

  ResolveResult test(TestCall& t, const Expr& e) {
    // fn and builtin are reset first, so an earlier resolution leaves nothing behind.
    t.fn = nullptr;
    t.builtin = BuiltinTest::none;
    if (t.name == "defined" || t.name == "undefined") {
      if (!t.args.empty())
        return fail(e.offset, ErrorKind::unresolved, "test \"" + t.name + "\" takes no arguments");
      t.builtin = t.name == "defined" ? BuiltinTest::defined : BuiltinTest::undefined;
      return {};
    }
    auto it = state_.tests.find(t.name);
    if (it == state_.tests.end())
      return fail(e.offset, ErrorKind::unresolved, "unknown test \"" + t.name + "\"");
    t.fn = &it->second;
    // When every argument is a literal, the argument array is built once here instead of on each
    // rendering.
    t.constant_args = std::all_of(t.args.begin(), t.args.end(), [](const ExprPtr& a) {
      return std::holds_alternative<Literal>(a->node);
    });
    t.args_array = Json::array();
    if (t.constant_args) {
      for (const ExprPtr& a : t.args) t.args_array.push_back(std::get<Literal>(a->node).value);
    }
    return {};
  }

  ResolveResult filter(FilterCall& f, const Expr& e) {
    f.fn = nullptr;
    f.builtin = BuiltinFilter::none;
    if (f.name == "default") {
      // eval_filter reads args.front() as the fallback, which this check guarantees exists.
      if (f.args.size() != 1 || f.args[0].name != "value")
        return fail(e.offset, ErrorKind::unresolved,
                    "filter \"default\" takes exactly one argument, value=…");
      f.builtin = BuiltinFilter::default_value;
      return {};
    }
    if (f.name == "safe") {
      if (!f.args.empty())
        return fail(e.offset, ErrorKind::unresolved, "filter \"safe\" takes no arguments");
      f.builtin = BuiltinFilter::safe;
      return {};
    }
    auto it = state_.filters.find(f.name);
    if (it == state_.filters.end())
      return fail(e.offset, ErrorKind::unresolved, "unknown filter \"" + f.name + "\"");
    f.fn = &it->second;
    f.constant_args = std::all_of(f.args.begin(), f.args.end(), [](const NamedArg& a) {
      return std::holds_alternative<Literal>(a.value->node);
    });
    f.args_object = Json::object();
    if (f.constant_args) {
      for (const NamedArg& a : f.args) f.args_object[a.name] = std::get<Literal>(a.value->node).value;
    }
    return {};
  }

  ResolveResult macro_call(MacroCall& call, const Expr& e) {
    call.target = nullptr;
    const Template* owner = &t_;
    // An empty namespace or "self" means this template's own macros. Any other namespace must name
    // an import, whose target link() has already set.
    if (!call.ns.empty() && call.ns != "self") {
      auto import = std::find_if(t_.imports.begin(), t_.imports.end(),
                                 [&](const TemplateRef& r) { return r.ns == call.ns; });
      if (import == t_.imports.end())
        return fail(e.offset, ErrorKind::unresolved, "unknown namespace \"" + call.ns + "\"");
      owner = import->target;
    }
    auto it = owner->macros.find(call.name);
    if (it == owner->macros.end()) {
      return fail(e.offset, ErrorKind::unresolved,
                  "template \"" + owner->name + "\" has no macro \"" + call.name + "\"");
    }
    const Macro& m = it->second;
    // Every named argument must match a parameter.
    for (const NamedArg& a : call.args) {
      bool known = std::any_of(m.params.begin(), m.params.end(),
                               [&](const Param& p) { return p.name == a.name; });
      if (!known) {
        return fail(a.offset, ErrorKind::unresolved,
                    "macro \"" + m.name + "\" has no parameter \"" + a.name + "\"");
      }
    }
    call.arg_of_param.assign(m.params.size(), -1);
    for (std::size_t i = 0; i < m.params.size(); ++i) {
      for (std::size_t j = 0; j < call.args.size(); ++j) {
        // There is no break, so if a name is passed twice, the last argument wins.
        if (call.args[j].name == m.params[i].name) call.arg_of_param[i] = static_cast<int>(j);
      }
      // A parameter with neither an argument nor a default is an error at resolution time, so
      // call_macro never meets it.
      if (call.arg_of_param[i] < 0 && !m.params[i].default_value) {
        return fail(e.offset, ErrorKind::unresolved,
                    "macro \"" + m.name + "\" needs the argument \"" + m.params[i].name + "\"");
      }
    }
    call.target = &m;
    return {};
  }

  Registry::State& state_;
  Template& t_;
};

// Binds the parent and imports of one template by name, and picks its escaper.
ResolveResult link(Registry::State& state, Template& t) {
  auto find = [&](const TemplateRef& ref) -> std::expected<const Template*, Error> {
    auto it = state.templates.find(ref.name);
    if (it == state.templates.end()) {
      return std::unexpected(error_at(t, ref.offset, ErrorKind::unknown_template,
                                      "unknown template \"" + ref.name + "\""));
    }
    return it->second.get();
  };
  if (t.extends) {
    auto parent = find(*t.extends);
    if (!parent) return std::unexpected(std::move(parent.error()));
    t.extends->target = *parent;
  }
  for (TemplateRef& import : t.imports) {
    auto target = find(import);
    if (!target) return std::unexpected(std::move(target.error()));
    import.target = *target;
  }
  // The longest suffix decides which escaper applies.
  t.escaper = nullptr;
  std::size_t best = 0;
  for (const auto& [suffix, escaper] : state.escapers) {
    // The comparison is strict, so among equally long matching suffixes the first one met is kept.
    // For "page.tpl.html", a ".tpl.html" suffix beats ".html".
    if (t.name.ends_with(suffix) && (t.escaper == nullptr || suffix.size() > best)) {
      t.escaper = &escaper;
      best = suffix.size();
    }
  }
  return {};
}

// Walks the parents (already linked) to the root and collects the block definitions.
ResolveResult inherit(const Registry::State& state, Template& t) {
  t.block_chain.clear();
  const Template* cur = &t;
  std::size_t hops = 0;
  for (;;) {
    // The blocks of each level are appended in turn, so each chain starts with the most derived
    // definition and ends with the root's.
    for (const auto& [name, block] : cur->blocks) t.block_chain[name].push_back(BlockDef{block, cur});
    if (!cur->extends) break;
    // A chain without a cycle takes fewer hops than there are templates, so exceeding that count
    // means a cycle.
    if (++hops > state.templates.size()) {
      return std::unexpected(error_at(t, t.extends->offset, ErrorKind::unresolved,
                                      "templates extend each other in a cycle"));
    }
    cur = cur->extends->target;
  }
  // The template reached last has no parent. Rendering starts from its body.
  t.root = cur;
  return {};
}

}  // namespace

// Equal names always get the same pointer, so names can be compared by address. Set nodes never
// move, so the pointers stay valid for the life of the process. less<> lets a string_view be
// looked up without building a string.
const std::string* intern(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> names;
  std::lock_guard lock(mutex);
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  return &*it;
}

// Three passes over all templates, in this order: linking first, so inherit can follow parents and
// macro_call can follow imports. The first error stops resolution, and templates visited before it
// keep their changes.
std::expected<void, Error> resolve(Registry::State& state) {
  for (auto& [name, t] : state.templates) TE_CHECK(link(state, *t));
  for (auto& [name, t] : state.templates) TE_CHECK(inherit(state, *t));
  for (auto& [name, t] : state.templates) TE_CHECK(Resolver(state, *t).run());
  return {};
}

}  // namespace template_engine::internal
