// The one way a PDF value given by the document is read: a typed view of
// the value behind a dictionary's own key, and the step that resolves a
// reference to the direct value of the object it names. Views borrow their
// bytes from the file or from a decoded object-stream block and stay valid
// for the document's lifetime; nothing here allocates.
#pragma once

#include <cstdint>

#include "core/doc.h"

namespace sx {

enum class value_kind : std::uint8_t {
  absent,  // no such key, or no value where one was expected
  number,
  name,
  string,  // literal or hexadecimal
  array,
  dict,
  ref,  // "N G R"
  null,
  other,  // true, false, or any other token
};

// One value: its kind and its bytes [start, end) in text. An unclosed
// array, dictionary or string runs to the limit it was read within. For
// the dictionary of an object (obj_dict), end is the end of the object's
// dictionary region, which holds the dictionary whole.
struct value {
  value_kind kind = value_kind::absent;
  const std::uint8_t *text = nullptr;
  std::int64_t start = -1;
  std::int64_t end = -1;
  std::int64_t limit = 0;    // the bound the value was read within
  std::int64_t key = -1;     // slash of the key it was found under, -1 otherwise
  std::int64_t ref_num = -1;  // kind ref: the object number
  // The object whose direct value this is, after resolve() or obj_value();
  // null for a value read in place.
  const obj_entry *obj = nullptr;

  bool is(value_kind k) const noexcept { return kind == k; }
  bool present() const noexcept { return kind != value_kind::absent; }
};

// White space and comments (from % to the end of the line) alike.
std::int64_t skip_ws_comments(const std::uint8_t *t, std::int64_t pos, std::int64_t limit) noexcept;

// The value that starts at pos or after white space and comments, read
// within [0, limit).
value value_at(const std::uint8_t *t, std::int64_t pos, std::int64_t limit) noexcept;

// The object's own dictionary (kind dict, start at its "<<"), or a view of
// another kind when the object holds none. Comments before the dictionary
// of an object-stream member are white space.
value obj_dict(const doc &d, const obj_entry &e) noexcept;

// The direct value of the object: what follows "N G obj" in the file, or
// the member text of an object stream. Kind absent when there is none.
value obj_value(const doc &d, const obj_entry &e) noexcept;

// The value of the object whose header "N G obj" starts at hdr in t, read
// before the index exists (the object scan).
value header_value(const std::uint8_t *t, std::int64_t len, std::int64_t hdr) noexcept;

// The value of the dictionary's own key name (never one of a nested
// dictionary, string or comment), as written: a reference stays one.
// Absent when dict is no dictionary or lacks the key.
value dict_get(const value &dict, const char *name) noexcept;

// The next own occurrence of the same key after prev (a result of dict_get
// or of this function for name), for keys that a damaged file repeats.
value dict_get_next(const value &dict, const value &prev, const char *name) noexcept;

// False only when the dictionary cannot have the own key name: "/name"
// stands nowhere in its bytes. One quick search, for callers that would
// otherwise walk the keys of many dictionaries that lack it.
bool dict_may_have(const value &dict, const char *name) noexcept;

// False only when no "/name" in the dictionary's bytes (its own key or
// any other) is followed by a reference: reading the key then follows
// none. For callers that only want what a reference would make them read.
bool dict_may_ref(const value &dict, const char *name) noexcept;

// dict_get for several names (at most 8) in one walk over the dictionary.
void dict_get_many(const value &dict, const char *const *names, int count, value *out) noexcept;

// One step of resolution: a reference becomes the direct value of the
// object it names, followed through further references at most
// kMaxRefChain times; a missing object, or a chain beyond the bound, reads
// as null. Any other value is returned as it is.
value resolve(const doc &d, const value &v) noexcept;

// dict_get then resolve: what a reader of the key means by its value.
inline value dict_lookup(const doc &d, const value &dict, const char *name) noexcept {
  return resolve(d, dict_get(dict, name));
}

// The element of an array after position *pos (start it at 0): true with
// the element in *out and *pos moved past it, false at the end. Elements
// are read as written (references stay references).
bool array_next(const value &arr, std::int64_t *pos, value *out) noexcept;

// The integer written at pos (white space and comments before it skipped),
// or the integer that a reference there names, followed through the index
// of d as resolve() does when d is given. Reads nothing but the number or
// reference at each step, however large the objects around it. False when
// there is none.
bool int_at(const doc *d, const std::uint8_t *t, std::int64_t pos, std::int64_t limit, std::int64_t *out) noexcept;

// int_at for the value of the object whose header "N G obj" starts at hdr
// in t (before the index exists: no reference is read through).
bool header_int(const std::uint8_t *t, std::int64_t len, std::int64_t hdr, std::int64_t *out) noexcept;

// The object number of the reference written at pos, or -1; a lone integer
// there counts as the number too (a producer's slip that readers forgive).
std::int64_t ref_at(const std::uint8_t *t, std::int64_t pos, std::int64_t limit) noexcept;

// Whether an array, dictionary or string read by value_at ends with its
// closing bracket before the limit it was read within (other kinds:
// whether present). Not for obj_dict's view, which runs to the region end.
bool value_closed(const value &v) noexcept;

// Typed readers of a (resolved) value. False when the value is not of that
// kind. value_int reads the integer part of a number ("-90" is -90, "12.7"
// is 12), saturating instead of overflowing.
bool value_int(const value &v, std::int64_t *out) noexcept;
bool value_real(const value &v, double *out) noexcept;
// Whether v is the name /name (exactly those bytes after the slash).
bool value_name_is(const value &v, const char *name) noexcept;
// The keyword true or false as a bool; false when v is neither.
bool value_bool(const value &v, bool *out) noexcept;
// The bytes a literal or hexadecimal string stands for, escapes and line
// ends decoded, into out (room for cap bytes; bytes beyond cap are counted
// but not written): the decoded length, or -1 when v is no closed string.
std::int64_t value_string(const value &v, std::uint8_t *out, std::int64_t cap) noexcept;

// A PDF string at t[*pos] ('(' literal or '<' hex) decoded into out
// (room for cap bytes; bytes beyond cap are counted but not written).
// Returns the decoded length and moves *pos past the string, or -1 when no
// string starts there or it is not closed before end.
std::int64_t pdf_string_decode(const std::uint8_t *t, std::int64_t end, std::int64_t *pos, std::uint8_t *out,
                               std::int64_t cap) noexcept;

}  // namespace sx
