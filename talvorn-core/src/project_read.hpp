// Reading the model's records from a project document, written once for the two sources a
// document comes from: its text (current format) and a value tree (older formats, after their
// migration). A source `S` provides the primitive reads; the record tables live here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "talvorn/core/model.hpp"
#include "talvorn/core/project.hpp"

namespace talvorn::json {

inline constexpr std::string_view k_unit_variant_text =
    "invalid type: unit variant, expected a variant with its value";

/// The variants of an enumeration, in their declaration order.
struct EnumInfo {
  // A name's position is the index that find returns, that `carrying` is tested with and that the
  // readers switch on. Reordering a list therefore means renumbering its mask and its cases.
  std::initializer_list<std::string_view> names;
  /// Bit i set: variant i carries a value.
  std::uint32_t carrying = 0;

  // Returns -1 for an unknown name. That value must be ruled out before calling carries, which
  // shifts by the index.
  int find(std::string_view name) const {
    int i = 0;
    for (auto n : names) {
      if (n == name) return i;
      ++i;
    }
    return -1;
  }
  // With the mask 0b110, index 0 gives false while 1 and 2 give true.
  bool carries(int i) const { return (carrying >> i) & 1U; }
  // Two names are joined with "or", as in "expected `Global` or `Local`"; any other count becomes
  // a list, as in "expected one of `Auto`, `Roll`, `RefVector`".
  std::string unknown_text(std::string_view name) const {
    std::string out = "unknown variant `" + std::string(name) + "`, expected ";
    if (names.size() == 2) {
      out += "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) + "`";
      return out;
    }
    out += "one of ";
    bool first = true;
    for (auto n : names) {
      if (!first) out += ", ";
      first = false;
      out += "`" + std::string(n) + "`";
    }
    return out;
  }
};

/// A record's keys in declaration order, its two expectation texts, and which keys it cannot do
/// without in its object form and in its array form.
struct RecordInfo {
  std::string_view type_text;
  std::string_view length_text;
  // The position of a key is at once the index given to `field`, its place in the array form and
  // its bit in both masks. read_record tracks keys in a 32-bit word, so a record can have at most
  // 32. The list does not own its strings' array, which must outlive the RecordInfo.
  std::initializer_list<std::string_view> keys;
  // The masks differ where a key may be left out by name but not by position: an array can drop
  // entries only at its end, so an optional key in the middle still needs its place filled.
  std::uint32_t required_object = 0;
  std::uint32_t required_array = 0;
};

// Sets the low n bits, so all_bits(5) is 0b11111. The guard is needed because shifting a 32-bit
// value by 32 or more is undefined.
inline constexpr std::uint32_t all_bits(std::size_t n) {
  return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
}

/// Reads one record in object or array form; `field(i)` reads the value of key i.
template <class S, class Field>
bool read_record(S& s, const RecordInfo& info, bool variant, Field&& field) {
  // The Frame is the source's own iteration state, which lets one routine serve both text and
  // tree. A false from the source or from `field` ends the record at once, and the callers then
  // take the error from the source. Fields read before the failure stay written, so the target is
  // not to be used after a false.
  typename S::Frame f;
  bool array_form = false;
  if (!(variant ? s.begin_variant_record(info.type_text, f, array_form)
                : s.begin_record(info.type_text, f, array_form))) {
    return false;
  }
  const std::size_t n = info.keys.size();
  if (array_form) {
    for (std::size_t i = 0; i < n; ++i) {
      bool more = false;
      if (!s.next_element(f, more)) return false;
      if (!more) {
        // The array stopped at entry i, which is fine if no required key is left. The first
        // required one gives the reported length: a Segment array of three entries fails with 3,
        // while one of seven is accepted because `disabled` and `rigid` are optional.
        for (std::size_t j = i; j < n; ++j) {
          if ((info.required_array >> j) & 1U) return s.length_error(j, info.length_text);
        }
        return true;
      }
      if (!field(i)) return false;
    }
    // All n keys are filled, so the source is asked once more for the end of the array; an extra
    // entry is left to surplus.
    bool more = false;
    if (!s.next_element(f, more)) return false;
    return !more || s.surplus(f);
  }
  // Bit i is set once key i has been met, which serves both the duplicate test and the final check
  // for missing keys.
  std::uint32_t seen = 0;
  for (;;) {
    bool more = false;
    std::string_view key;
    if (!s.next_key(f, more, key)) return false;
    if (!more) break;
    // Ends equal to n when no key matches, which marks the key as unknown.
    std::size_t i = 0;
    for (auto k : info.keys) {
      if (k == key) break;
      ++i;
    }
    if (i == n) {
      // Unknown keys are tolerated, but their value must still be consumed or the next next_key
      // would start in the middle of it. read_version_probe depends on this to pick one key out of
      // a whole document.
      if (!s.skip()) return false;
      continue;
    }
    // Tested before the value is read, so a repeat cannot overwrite the first value. Unknown keys
    // have no bit and are not checked for repeats here.
    if ((seen >> i) & 1U) return s.duplicate(key);
    seen |= 1U << i;
    if (!field(i)) return false;
  }
  // Reports the first missing required key in declaration order, whatever order the document used.
  // An absent optional key leaves its field as the caller initialised it.
  std::size_t i = 0;
  for (auto k : info.keys) {
    if (!((seen >> i) & 1U) && ((info.required_object >> i) & 1U)) return s.missing(k);
    ++i;
  }
  return true;
}

template <class S>
bool read_u64(S& s, std::uint64_t& v) {
  return s.read_uint(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}
// Reads into 64 bits with the 32-bit maximum as the limit, which is what makes the narrowing cast
// lossless. `v` is left alone on failure.
template <class S>
bool read_u32(S& s, std::uint32_t& v) {
  std::uint64_t w = 0;
  if (!s.read_uint(w, std::numeric_limits<std::uint32_t>::max(), "u32")) return false;
  v = static_cast<std::uint32_t>(w);
  return true;
}
// take_null separates its own failure, the return value, from the answer, the flag. A null clears
// the optional, a number replaces it, and a failure leaves it unchanged. The two readers below
// work the same way.
template <class S>
bool read_opt_u64(S& s, std::optional<std::uint64_t>& v) {
  bool is_null = false;
  if (!s.take_null(is_null)) return false;
  if (is_null) {
    v.reset();
    return true;
  }
  std::uint64_t w = 0;
  if (!read_u64(s, w)) return false;
  v = w;
  return true;
}
template <class S>
bool read_opt_f64(S& s, std::optional<double>& v) {
  bool is_null = false;
  if (!s.take_null(is_null)) return false;
  if (is_null) {
    v.reset();
    return true;
  }
  double w = 0.0;
  if (!s.read_f64(w)) return false;
  v = w;
  return true;
}
template <class S>
bool read_opt_string(S& s, std::optional<std::string>& v) {
  bool is_null = false;
  if (!s.take_null(is_null)) return false;
  if (is_null) {
    v.reset();
    return true;
  }
  std::string w;
  if (!s.read_string(w)) return false;
  v = std::move(w);
  return true;
}

inline constexpr std::string_view k_matrix_array = "a matrix array";

// Reads exactly three numbers straight into `v`, so a failure part way leaves the earlier
// components changed. An array of two is reported with length 2.
template <class S>
bool read_vec3(S& s, Vec3& v) {
  typename S::Frame f;
  if (!s.begin_array(f, k_matrix_array)) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    bool more = false;
    if (!s.next_element(f, more)) return false;
    if (!more) return s.length_error(i, k_matrix_array);
    if (!s.read_f64(v[i])) return false;
  }
  bool more = false;
  if (!s.next_element(f, more)) return false;
  if (!more) return true;
  // A fourth element is read first, so that one of another kind reports its own type.
  double extra = 0.0;
  if (!s.read_f64(extra)) return false;
  return s.length_error(3, k_matrix_array);
}

/// An array of exactly `n` entries read by `entry(i)`.
template <class S, class Entry>
bool read_fixed(S& s, std::size_t n, std::string_view expected, Entry&& entry) {
  // Unlike read_vec3, an entry too many is not read as a number first but handed to surplus.
  // `entry` must consume exactly one value for each call.
  typename S::Frame f;
  if (!s.begin_array(f, expected)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    bool more = false;
    if (!s.next_element(f, more)) return false;
    if (!more) return s.length_error(i, expected);
    if (!entry(i)) return false;
  }
  bool more = false;
  if (!s.next_element(f, more)) return false;
  return !more || s.surplus(f);
}

/// A list (or id set) read element by element with `element()`.
template <class S, class Element>
bool read_sequence(S& s, Element&& element) {
  // `element` has to consume one value and store it itself. Nothing is cleared here, so callers
  // that refill a container empty it first. An empty array succeeds without a call to `element`.
  typename S::Frame f;
  if (!s.begin_array(f, "a sequence")) return false;
  for (;;) {
    bool more = false;
    if (!s.next_element(f, more)) return false;
    if (!more) return true;
    if (!element()) return false;
  }
}

// Repeated ids merge silently, so [4, 4, 9] gives {4, 9}. That loses nothing, whereas in
// read_id_map a repeat would carry a second record.
template <class S>
bool read_id_set(S& s, std::set<Id>& ids) {
  ids.clear();
  return read_sequence(s, [&] {
    Id id = 0;
    if (!read_u64(s, id)) return false;
    ids.insert(id);
    return true;
  });
}

// A repeated id is refused: keeping either record would drop the other without a word.
template <class S, class R, class ReadRecord>
bool read_id_map(S& s, std::map<Id, R>& map, ReadRecord&& read) {
  map.clear();
  typename S::Frame f;
  if (!s.begin_map(f)) return false;
  for (;;) {
    bool more = false;
    Id id = 0;
    if (!s.next_map_key(f, more, id)) return false;
    if (!more) return true;
    // True when the id is above every id so far, which also proves that it is new. Ids written in
    // ascending order thus skip the lookup; in 1, 5, 3 only the 3 needs it.
    const bool in_order = map.empty() || map.rbegin()->first < id;
    // Refused before the record behind the key is read, so the first record stays untouched.
    if (!in_order && map.contains(id)) return s.duplicate_key(std::to_string(id));
    // A fresh record for each entry, so that optional keys left out of one do not inherit values
    // from the one before.
    R record{};
    if (!read(s, record)) return false;
    if (in_order) {
      // The end is the exact place for an id above all others, which makes the insertion amortised
      // constant time.
      map.emplace_hint(map.end(), id, std::move(record));
    } else {
      map.emplace(id, std::move(record));
    }
  }
}

/// An enumeration value; `variant(i, has_value)` reads what variant i carries.
template <class S, class Variant>
bool read_enum(S& s, const EnumInfo& info, Variant&& variant) {
  // begin_enum finds the variant and tells whether a value follows its name. It must have set a
  // valid index when it returns true, because that index goes straight into a shift and into the
  // callers' switches.
  typename S::Frame f;
  int index = -1;
  bool has_value = false;
  if (!s.begin_enum(f, info, index, has_value)) return false;
  // A variant that carries nothing may still be written as an object holding null.
  if (has_value && !info.carries(index) && !s.read_unit()) return false;
  // For a variant that carries something, the callback must consume the value before end_enum
  // closes the form that begin_enum opened.
  if (!variant(index)) return false;
  return s.end_enum(f, has_value);
}

// ---- the records ----

template <class S>
bool read_node(S& s, Node& n) {
  // Static, so the table is built once for each source type and the array behind the key list
  // lives as long as the table does.
  static const RecordInfo info{"struct Node", "struct Node with 1 element", {"pos"}, 1, 1};
  return read_record(s, info, false, [&](std::size_t) { return read_vec3(s, n.pos); });
}

// The mask 0b110 marks Roll and RefVector as carrying a value and Auto as a bare name. Each value
// is read into a local first, so `o` keeps its old alternative if the read fails.
template <class S>
bool read_orientation(S& s, BeamOrientation& o) {
  static const EnumInfo info{{"Auto", "Roll", "RefVector"}, 0b110};
  return read_enum(s, info, [&](int i) {
    switch (i) {
      case 0:
        o = Auto{};
        return true;
      case 1: {
        Roll r;
        if (!s.read_f64(r.angle)) return false;
        o = r;
        return true;
      }
      default: {
        RefVector r;
        if (!read_vec3(s, r.v)) return false;
        o = r;
        return true;
      }
    }
  });
}

// By name, `a`, `b`, `orientation` and `subdivisions` are required (bits 0, 1, 4 and 5). By
// position the first seven are, since `section`, `material` and `source` sit before or between
// required entries or are expected as an explicit null. `disabled` and `rigid` may be absent in
// both forms.
template <class S>
bool read_segment(S& s, Segment& seg) {
  static const RecordInfo info{"struct Segment",
                               "struct Segment with 9 elements",
                               {"a", "b", "section", "material", "orientation", "subdivisions",
                                "source", "disabled", "rigid"},
                               0b000110011,
                               0b001111111};
  return read_record(s, info, false, [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_u64(s, seg.a);
      case 1:
        return read_u64(s, seg.b);
      case 2:
        return read_opt_u64(s, seg.section);
      case 3:
        return read_opt_u64(s, seg.material);
      case 4:
        return read_orientation(s, seg.orientation);
      case 5:
        return read_u32(s, seg.subdivisions);
      case 6:
        return read_opt_string(s, seg.source);
      case 7:
        return s.read_bool(seg.disabled);
      default:
        return s.read_bool(seg.rigid);
    }
  });
}

template <class S>
bool read_properties(S& s, SectionProperties& p) {
  static const RecordInfo info{
      "struct SectionProperties",
      "struct SectionProperties with 11 elements",
      {"a", "iy", "iz", "j", "asy", "asz", "wy", "wz", "wt", "stress_points", "circular"},
      all_bits(11),
      all_bits(11)};
  // Follows the first nine keys in order, so index i reaches the matching member. Inserting a key
  // means changing this table, the bound 9, the test for 10 and both masks together.
  double* numbers[] = {&p.a, &p.iy, &p.iz, &p.j, &p.asy, &p.asz, &p.wy, &p.wz, &p.wt};
  return read_record(s, info, false, [&](std::size_t i) {
    if (i < 9) return s.read_f64(*numbers[i]);
    if (i == 10) return s.read_bool(p.circular);
    // What remains is index 9, a list of number pairs. Clearing first makes the list replace any
    // points already in `p`.
    p.stress_points.clear();
    return read_sequence(s, [&] {
      std::array<double, 2> pt{};
      if (!read_fixed(s, 2, "a tuple of size 2",
                      [&](std::size_t k) { return s.read_f64(pt[k]); })) {
        return false;
      }
      p.stress_points.push_back(pt);
      return true;
    });
  });
}

/// A variant record whose fields are all numbers.
template <class S>
bool read_dims(S& s, std::string_view type_text, std::string_view length_text,
               std::initializer_list<std::string_view> keys, std::initializer_list<double*> out) {
  // Built on each call because its contents are parameters. It borrows the caller's key list,
  // which lives until the call returns, so this one must not be made static.
  const RecordInfo info{type_text, length_text, keys, all_bits(keys.size()), all_bits(keys.size())};
  // Pairs keys with targets by position alone: with {"d", "t"} and {&v.d, &v.t}, index 1 writes
  // v.t. `out` must have as many pointers as there are keys, in the same order.
  return read_record(s, info, true, [&](std::size_t i) { return s.read_f64(*out.begin()[i]); });
}

// All six variants carry a record, hence the mask 0b111111. Each case fills a local of its own
// type and assigns it to `shape` only after the whole record has been read, so a failed read
// leaves the previous shape in place.
template <class S>
bool read_shape(S& s, SectionShape& shape) {
  static const EnumInfo info{{"RoundTube", "RoundBar", "RectTube", "RectBar", "IBeam", "Custom"},
                             0b111111};
  return read_enum(s, info, [&](int i) {
    switch (i) {
      case 0: {
        RoundTube v;
        if (!read_dims(s, "struct variant SectionShape::RoundTube",
                       "struct variant SectionShape::RoundTube with 2 elements", {"d", "t"},
                       {&v.d, &v.t})) {
          return false;
        }
        shape = v;
        return true;
      }
      case 1: {
        RoundBar v;
        if (!read_dims(s, "struct variant SectionShape::RoundBar",
                       "struct variant SectionShape::RoundBar with 1 element", {"d"}, {&v.d})) {
          return false;
        }
        shape = v;
        return true;
      }
      case 2: {
        RectTube v;
        if (!read_dims(s, "struct variant SectionShape::RectTube",
                       "struct variant SectionShape::RectTube with 3 elements", {"h", "b", "t"},
                       {&v.h, &v.b, &v.t})) {
          return false;
        }
        shape = v;
        return true;
      }
      case 3: {
        RectBar v;
        if (!read_dims(s, "struct variant SectionShape::RectBar",
                       "struct variant SectionShape::RectBar with 2 elements", {"h", "b"},
                       {&v.h, &v.b})) {
          return false;
        }
        shape = v;
        return true;
      }
      case 4: {
        IBeam v;
        if (!read_dims(s, "struct variant SectionShape::IBeam",
                       "struct variant SectionShape::IBeam with 4 elements", {"h", "b", "tw", "tf"},
                       {&v.h, &v.b, &v.tw, &v.tf})) {
          return false;
        }
        shape = v;
        return true;
      }
      // Index 5, Custom, wraps a complete properties record under the single key `props`, so it
      // cannot go through read_dims, which handles numbers alone.
      default: {
        static const RecordInfo custom{"struct variant SectionShape::Custom",
                                       "struct variant SectionShape::Custom with 1 element",
                                       {"props"},
                                       1,
                                       1};
        Custom v;
        if (!read_record(s, custom, true,
                         [&](std::size_t) { return read_properties(s, v.props); })) {
          return false;
        }
        shape = std::move(v);
        return true;
      }
    }
  });
}

// Only `name` and `shape` are required, in both forms. An absent `color` or `material` keeps the
// value `sec` came with, while an explicit null clears it.
template <class S>
bool read_section(S& s, Section& sec) {
  static const RecordInfo info{"struct Section",
                               "struct Section with 4 elements",
                               {"name", "shape", "color", "material"},
                               0b0011,
                               0b0011};
  return read_record(s, info, false, [&](std::size_t i) {
    switch (i) {
      case 0:
        return s.read_string(sec.name);
      case 1:
        return read_shape(s, sec.shape);
      case 2: {
        bool is_null = false;
        if (!s.take_null(is_null)) return false;
        if (is_null) {
          sec.color.reset();
          return true;
        }
        Rgb c{};
        if (!read_fixed(s, 3, "an array of length 3", [&](std::size_t k) {
              std::uint64_t v = 0;
              // The limit of 255 is what lets the cast to eight bits keep the value.
              if (!s.read_uint(v, 255, "u8")) return false;
              c[k] = static_cast<std::uint8_t>(v);
              return true;
            })) {
          return false;
        }
        // Assigned after all three channels have been read, so a colour is never left half filled.
        sec.color = c;
        return true;
      }
      default:
        return read_opt_u64(s, sec.material);
    }
  });
}

template <class S>
bool read_material(S& s, Material& m) {
  static const RecordInfo info{"struct Material",
                               "struct Material with 5 elements",
                               {"name", "e", "nu", "density", "fy"},
                               all_bits(5),
                               all_bits(5)};
  return read_record(s, info, false, [&](std::size_t i) {
    switch (i) {
      case 0:
        return s.read_string(m.name);
      case 1:
        return s.read_f64(m.e);
      case 2:
        return s.read_f64(m.nu);
      case 3:
        return s.read_f64(m.density);
      default:
        return s.read_f64(m.fy);
    }
  });
}

// `dof` always takes six entries, each a number or null. A null clears its entry rather than
// storing 0, so the two remain distinguishable.
template <class S>
bool read_support(S& s, Support& sup) {
  static const RecordInfo info{
      "struct Support", "struct Support with 2 elements", {"node", "dof"}, 0b11, 0b11};
  return read_record(s, info, false, [&](std::size_t i) {
    if (i == 0) return read_u64(s, sup.node);
    return read_fixed(s, 6, "an array of length 6",
                      [&](std::size_t k) { return read_opt_f64(s, sup.dof[k]); });
  });
}

// The mask is 0 because both variants are bare names. read_enum has already dealt with a null
// written after one, so the callback has nothing to read.
template <class S>
bool read_frame(S& s, LoadFrame& frame) {
  static const EnumInfo info{{"Global", "Local"}, 0};
  return read_enum(s, info, [&](int i) {
    frame = i == 0 ? LoadFrame::Global : LoadFrame::Local;
    return true;
  });
}

// Each variant is a record with all its keys required. As in read_shape, the local is assigned to
// `load` only once it is complete.
template <class S>
bool read_load(S& s, Load& load) {
  static const EnumInfo info{{"NodalForce", "NodalMoment", "Distributed"}, 0b111};
  return read_enum(s, info, [&](int i) {
    if (i == 0) {
      static const RecordInfo r{"struct variant Load::NodalForce",
                                "struct variant Load::NodalForce with 2 elements",
                                {"node", "f"},
                                0b11,
                                0b11};
      NodalForce v;
      if (!read_record(s, r, true, [&](std::size_t k) {
            return k == 0 ? read_u64(s, v.node) : read_vec3(s, v.f);
          })) {
        return false;
      }
      load = v;
      return true;
    }
    if (i == 1) {
      static const RecordInfo r{"struct variant Load::NodalMoment",
                                "struct variant Load::NodalMoment with 2 elements",
                                {"node", "m"},
                                0b11,
                                0b11};
      NodalMoment v;
      if (!read_record(s, r, true, [&](std::size_t k) {
            return k == 0 ? read_u64(s, v.node) : read_vec3(s, v.m);
          })) {
        return false;
      }
      load = v;
      return true;
    }
    // `f` is the total force on the segment, not a force per unit length. migrate_tree converts
    // the older `w` to match, so a change to this record must be followed there.
    static const RecordInfo r{"struct variant Load::Distributed",
                              "struct variant Load::Distributed with 3 elements",
                              {"segment", "f", "frame"},
                              0b111,
                              0b111};
    Distributed v;
    if (!read_record(s, r, true, [&](std::size_t k) {
          switch (k) {
            case 0:
              return read_u64(s, v.segment);
            case 1:
              return read_vec3(s, v.f);
            default:
              return read_frame(s, v.frame);
          }
        })) {
      return false;
    }
    load = v;
    return true;
  });
}

// All six keys are required in both forms, so even an empty list has to be written out. The lists
// are cleared before they are filled, making the document's content replace what `c` held.
template <class S>
bool read_case(S& s, LoadCase& c) {
  static const RecordInfo info{
      "struct LoadCase",
      "struct LoadCase with 6 elements",
      {"name", "supports", "loads", "self_weight", "deactivated", "enabled"},
      all_bits(6),
      all_bits(6)};
  return read_record(s, info, false, [&](std::size_t i) {
    switch (i) {
      case 0:
        return s.read_string(c.name);
      case 1:
        c.supports.clear();
        return read_sequence(s, [&] {
          Support sup;
          // A support is appended only once it is complete; the first bad one ends the sequence
          // and with it the whole case.
          if (!read_support(s, sup)) return false;
          c.supports.push_back(sup);
          return true;
        });
      case 2:
        c.loads.clear();
        return read_sequence(s, [&] {
          Load l;
          if (!read_load(s, l)) return false;
          c.loads.push_back(l);
          return true;
        });
      case 3:
        return s.read_bool(c.self_weight);
      case 4:
        return read_id_set(s, c.deactivated);
      default:
        return s.read_bool(c.enabled);
    }
  });
}

template <class S>
bool read_sensor(S& s, Sensor& sensor) {
  static const RecordInfo info{
      "struct Sensor", "struct Sensor with 2 elements", {"name", "node"}, 0b11, 0b11};
  return read_record(s, info, false, [&](std::size_t i) {
    return i == 0 ? s.read_string(sensor.name) : read_u64(s, sensor.node);
  });
}

template <class S>
bool read_configuration(S& s, Configuration& c) {
  static const RecordInfo info{"struct Configuration",
                               "struct Configuration with 2 elements",
                               {"name", "deactivated"},
                               0b11,
                               0b11};
  return read_record(s, info, false, [&](std::size_t i) {
    return i == 0 ? s.read_string(c.name) : read_id_set(s, c.deactivated);
  });
}

// Bits 3 and 6 are clear, so `mesh_size` and `default_material` are optional. In the array form
// `mesh_size` still needs its place, since two required entries follow it: the shortest array
// accepted has six entries. The range of `arc_sagitta` is not tested here but in load_project.
template <class S>
bool read_settings(S& s, ModelSettings& st) {
  static const RecordInfo info{"struct ModelSettings",
                               "struct ModelSettings with 7 elements",
                               {"weld_tolerance", "arc_sagitta", "default_subdivisions",
                                "mesh_size", "shear_deformation", "gravity", "default_material"},
                               0b0110111,
                               0b0110111};
  return read_record(s, info, false, [&](std::size_t i) {
    switch (i) {
      case 0:
        return s.read_f64(st.weld_tolerance);
      case 1:
        return s.read_f64(st.arc_sagitta);
      case 2:
        return read_u32(s, st.default_subdivisions);
      case 3:
        return read_opt_f64(s, st.mesh_size);
      case 4:
        return s.read_bool(st.shear_deformation);
      case 5:
        return read_vec3(s, st.gravity);
      default:
        return read_opt_u64(s, st.default_material);
    }
  });
}

// The mask leaves `sensors`, `configurations` and `revision` optional (bits 7, 8 and 10), so a
// document without them still loads.
template <class S>
bool read_model(S& s, Model& m) {
  static const RecordInfo info{
      "struct Model",
      "struct Model with 11 elements",
      {"format_version", "next_id", "nodes", "segments", "sections", "materials", "cases",
       "sensors", "configurations", "settings", "revision"},
      0b01001111111,
      0b01001111111};
  // Starts from a default Model, so that keys absent from the document have defined values rather
  // than remains of an earlier model.
  m = Model{};
  return read_record(s, info, false, [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_u32(s, m.format_version);
      case 1:
        // Taken as written. load_project afterwards checks it against the id limit and raises it
        // above the highest id in the id maps.
        return read_u64(s, m.next_id);
      case 2:
        // The record reader is named with its source type because a bare template name cannot be
        // deduced as the callback argument.
        return read_id_map(s, m.nodes, read_node<S>);
      case 3:
        return read_id_map(s, m.segments, read_segment<S>);
      case 4:
        return read_id_map(s, m.sections, read_section<S>);
      case 5:
        return read_id_map(s, m.materials, read_material<S>);
      case 6:
        return read_id_map(s, m.cases, read_case<S>);
      case 7:
        m.sensors.clear();
        return read_sequence(s, [&] {
          Sensor sensor;
          if (!read_sensor(s, sensor)) return false;
          m.sensors.push_back(std::move(sensor));
          return true;
        });
      case 8:
        // Order and repeats are kept, since configurations, like sensors, form a list without ids.
        m.configurations.clear();
        return read_sequence(s, [&] {
          Configuration c;
          if (!read_configuration(s, c)) return false;
          m.configurations.push_back(std::move(c));
          return true;
        });
      case 9:
        return read_settings(s, m.settings);
      default:
        return read_u64(s, m.revision);
    }
  });
}

// Reads one key and lets read_record skip all others, so an object document of any version can be
// probed before its records are understood. load_project uses the result to choose between direct
// reading and migration.
template <class S>
bool read_version_probe(S& s, VersionProbe& v) {
  static const RecordInfo info{
      "struct VersionProbe", "struct VersionProbe with 1 element", {"format_version"}, 1, 1};
  return read_record(s, info, false, [&](std::size_t) { return read_u32(s, v.format_version); });
}

}  // namespace talvorn::json
