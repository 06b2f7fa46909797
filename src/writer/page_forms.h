// One source page as the body of a Form XObject.
#pragma once

#include <cstdint>

#include "core/alloc.h"
#include "core/doc.h"
#include "reader/content_filters.h"
#include "writer/resources.h"

namespace sx {

// A page's form in the pieces it is written from: the dictionary through
// "stream\n" (head), the content (borrowed from the file, or owned by
// content), then "\nendstream".
struct form_parts {
  mem_ptr<std::uint8_t> head;
  std::uint64_t head_len = 0;
  stream_bytes content;
};

// Builds the form of a page into out. With kept, a page drawn by one
// content stream object carries that stream's bytes as the file holds them,
// with its /Filter and /DecodeParms (references renumbered); other pages
// are decoded as without it. False on failure (a message is recorded when
// the page is refused). The page's resources are read through cache when
// given. extra, when not null, is appended to the dictionary as it stands
// (entries that begin with a blank, such as the page's renumbered
// " /Group ..."). With to_bleed the form's /BBox is the page's bleed box
// (see pageinfo) instead of its box.
bool build_form_parts(const doc &d, const obj_entry &page, const pageinfo &pi, const renum_table &t,
                      std::int64_t page_pos, resources_cache *cache, bool kept, form_parts &out,
                      const char *extra = nullptr, bool to_bleed = false) noexcept;

// The form as one fresh block (mem_free): dictionary, "stream\n", content,
// "\nendstream". Null on failure, as build_form_parts.
std::uint8_t *build_form_xobject(const doc &d, const obj_entry &page, const pageinfo &pi,
                                 std::uint64_t *block_len, const renum_table &t,
                                 std::int64_t page_pos, resources_cache *cache = nullptr,
                                 bool kept = false) noexcept;

// A page whose content a kept form carries as it is: the one stream object
// its /Contents names, and the values of that stream's /Filter and
// /DecodeParms (or /DP) in the file as written, null when absent. The
// parameters are only taken with a filter. An array of that one stream
// counts as the stream. False when the page's content is anything else (an
// array of several, a stream in the page dictionary, nothing) or a
// value is of a kind that cannot be carried; such a page is decoded.
struct kept_stream {
  const obj_entry *stream = nullptr;
  const std::uint8_t *filter = nullptr;
  std::int64_t filter_len = 0;
  const std::uint8_t *parms = nullptr;
  std::int64_t parms_len = 0;
};
bool kept_stream_of(const doc &d, const obj_entry &page, kept_stream *out) noexcept;

// The filter entry that the decoded form of a page carries when its one
// content stream cannot be decoded (an unsupported filter, or beyond what
// the document may decode), as the source writes it, decided without
// decoding: a fresh text (mem_free), or null when the content has no filter
// chain that could be carried (or memory ran out: *no_memory). The objects
// its references name must be copied whether or not the stream ends up
// decoded, since that is only known while writing.
char *decoded_carry_entry(const doc &d, const obj_entry &page, bool *no_memory) noexcept;

}  // namespace sx
