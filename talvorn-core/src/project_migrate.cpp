/*
 * Brings an older project document up to the current format in memory and reads it into a Model.
 * Text goes through the recursive build_value into a value tree, migrate_tree edits that tree in
 * place, and parse_model_tree runs read_model over it through a TreeSource. Migration has to come
 * before reading, since a distributed load record requires `f`, not the older `w`. Parsing and
 * reading return a JsonError on failure, while migration skips entries of an unexpected shape
 * without reporting them.
 */
#include "project_migrate.hpp"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "json_text.hpp"
#include "project_read.hpp"
#include "project_tree_source.hpp"

namespace talvorn::json {

// Map keys are text in a tree, so parse_id_text converts them; its message reaches fail only when
// the conversion returns false.
bool TreeSource::parse_key(const std::string& key, Id& id) {
  std::string message;
  return parse_id_text(key, id, message) || fail(std::move(message));
}

namespace {

// Recursion is bounded by the reader's nesting limit.
bool build_value(TextReader& r, Tree& out) {
  const Kind k = r.peek();
  switch (k) {
    case Kind::End:
      return r.fail_eof("a value");
    case Kind::Invalid:
      return r.fail_here("expected value");
    case Kind::Null:
      out = nullptr;
      return r.parse_literal(k);
    case Kind::True:
    case Kind::False:
      out = k == Kind::True;
      return r.parse_literal(k);
    case Kind::Number: {
      Number n;
      if (!r.parse_number(n)) return false;
      // The three number types stay distinct because the migration accepts ids only from unsigned
      // nodes; a Float stored here is turned down there.
      switch (n.type) {
        case Number::Type::Unsigned:
          out = n.u;
          break;
        case Number::Type::Negative:
          out = n.i;
          break;
        case Number::Type::Float:
          out = n.f;
          break;
      }
      return true;
    }
    case Kind::String: {
      std::string_view s;
      if (!r.parse_string(s)) return false;
      // Copied into an owning string because the view belongs to the reader, which moves on.
      out = std::string(s);
      return true;
    }
    case Kind::Array: {
      if (!r.enter()) return false;
      out = Tree::array();
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_element(first, more)) return false;
        if (!more) return true;
        Tree element;
        if (!build_value(r, element)) return false;
        out.push_back(std::move(element));
      }
    }
    case Kind::Object: {
      if (!r.enter()) return false;
      out = Tree::object();
      bool first = true;
      for (;;) {
        bool more = false;
        std::string_view key;
        if (!r.next_member(first, more, key)) return false;
        if (!more) return true;
        // The key view may point into the reader's buffer, which the value can overwrite.
        std::string name(key);
        Tree value;
        if (!build_value(r, value)) return false;
        // Assignment through operator[] lets a later repeated key replace the earlier one, so
        // load_project looks for repeated keys before building the tree.
        out[std::move(name)] = std::move(value);
      }
    }
  }
  return false;
}

std::optional<double> number_of(const Tree& v) {
  if (!v.is_number()) return std::nullopt;
  return tree_number(v).as_double();
}

}  // namespace

tl::expected<Tree, JsonError> parse_tree(std::string_view text) {
  TextReader r(text);
  Tree root;
  if (!build_value(r, root) || !r.finish()) return tl::unexpected(r.error());
  return root;
}

// Follows segment end, then node id, then `pos`, checking the type at each step. Nodes are keyed
// by decimal text, so an end of 7 looks up "7". Coordinates past the third are ignored.
std::optional<Vec3> node_position_in_json(const Tree& segment, const Tree& document,
                                          std::string_view end_key) {
  if (!segment.is_object()) return std::nullopt;
  const auto end = segment.find(end_key);
  if (end == segment.end() || !end->is_number_unsigned()) return std::nullopt;
  const auto nodes = document.find("nodes");
  if (nodes == document.end() || !nodes->is_object()) return std::nullopt;
  const auto node = nodes->find(std::to_string(end->get<std::uint64_t>()));
  if (node == nodes->end() || !node->is_object()) return std::nullopt;
  const auto pos = node->find("pos");
  if (pos == node->end() || !pos->is_array() || pos->size() < 3) return std::nullopt;
  Vec3 p{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto c = number_of((*pos)[i]);
    if (!c) return std::nullopt;
    p[i] = *c;
  }
  return p;
}

// Multiplies each component of `w` by the segment's length. With ends at (0, 0, 0) and (300, 400,
// 0) the length is 500, so w = [0, -2, 0] becomes f = [0, -1000, 0].
void migrate_tree(Tree& document) {
  if (!document.is_object()) return;

  // Segment lengths, complete before any load changes.
  std::map<std::string, double> lengths;
  const auto segments = document.find("segments");
  if (segments != document.end() && segments->is_object()) {
    for (auto it = segments->begin(); it != segments->end(); ++it) {
      const auto a = node_position_in_json(it.value(), document, "a");
      const auto b = node_position_in_json(it.value(), document, "b");
      // A segment without two usable ends gets no entry, and loads on it then take the length 0.0
      // below.
      if (!a || !b) continue;
      const double dx = (*b)[0] - (*a)[0], dy = (*b)[1] - (*a)[1], dz = (*b)[2] - (*a)[2];
      lengths[it.key()] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }

  const auto cases = document.find("cases");
  if (cases != document.end() && cases->is_object()) {
    std::vector<std::string> keys;
    for (auto it = cases->begin(); it != cases->end(); ++it) keys.push_back(it.key());
    for (const auto& key : keys) {
      auto& load_case = (*cases)[key];
      if (!load_case.is_object()) continue;
      const auto loads = load_case.find("loads");
      if (loads == load_case.end() || !loads->is_array()) continue;
      for (auto& load : *loads) {
        if (!load.is_object()) continue;
        const auto dist = load.find("Distributed");
        if (dist == load.end() || !dist->is_object()) continue;
        const auto segment = dist->find("segment");
        const auto w = dist->find("w");
        if (segment == dist->end() || !segment->is_number_unsigned()) continue;
        if (w == dist->end() || !w->is_array()) continue;
        const auto found = lengths.find(std::to_string(segment->get<std::uint64_t>()));
        const double length = found == lengths.end() ? 0.0 : found->second;
        Tree f = Tree::array();
        // `f` gets as many entries as `w` had, so a two-component `w` still fails later in
        // read_vec3 for its length. A component that is not a number counts as 0.
        for (const auto& component : *w) {
          const double product = number_of(component).value_or(0.0) * length;
          if (std::isfinite(product)) {
            f.push_back(product);
          } else {
            f.push_back(nullptr);
          }
        }
        (*dist)["f"] = std::move(f);
        // Erased after the loop, which still reads the array through the `w` iterator.
        dist->erase("w");
      }
    }
  }

  document["format_version"] = std::uint64_t{2};
}

// No finish call is needed here as it is for text: parse_tree has already made it on the source
// text.
tl::expected<Model, JsonError> parse_model_tree(const Tree& document) {
  TreeSource s(document);
  Model m;
  if (!read_model(s, m)) return tl::unexpected(s.error());
  return m;
}

}  // namespace talvorn::json
