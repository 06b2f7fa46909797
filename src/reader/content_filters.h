// Decoding a content stream through its filters, or carrying it encoded.
#pragma once

#include <cstdint>

namespace sx {

struct doc;
struct obj_entry;
struct value;

struct stream_bytes {
  const std::uint8_t *data = nullptr;  // owned (mem_free) when owned is 1
  std::int64_t len = 0;
  std::int32_t owned = 0;
  char *filter_entry = nullptr;  // owned; " /Filter ..." when carried encoded

  stream_bytes() = default;
  stream_bytes(const stream_bytes &) = delete;
  stream_bytes &operator=(const stream_bytes &) = delete;
  ~stream_bytes();
  void reset() noexcept;  // frees what is owned and clears every field
};

// A decode that could not be tried for want of memory.
inline constexpr int kDecodeNoMemory = -2;

// 1: write data with no /Filter; 2: carry the stream bytes with filter_entry;
// -1: neither possible.
int content_decode(const std::uint8_t *text, std::int64_t text_len, std::int64_t dict_start,
                   std::int64_t dict_end, const std::uint8_t *stream, std::int64_t stream_len,
                   stream_bytes &out) noexcept;

// content_decode for a stream of the document: its dictionary (a view of
// kind dict whose end bounds its keys) and its data. A /Filter or
// /DecodeParms given by reference is read through it, and a carried
// stream's entry then holds the value itself.
int stream_decode(const doc &d, const value &dict, const std::uint8_t *stream, std::int64_t stream_len,
                  stream_bytes &out) noexcept;

// The filter entry that stream_decode gives a stream of d with this
// dictionary when it carries the stream (references read through as it
// reads them), decided without decoding: a fresh text (mem_free), or null
// when the stream has no filter chain or a filter value that cannot be
// written as it stands (the stream then cannot be carried at all), or when
// memory runs out (*no_memory, set only then). References it still holds (inside a value given by
// reference, or written in the stream's own dictionary) name source objects.
char *carried_filter_entry(const doc &d, const value &dict, bool *no_memory) noexcept;

// stream_decode for a stream object of the file.
int stream_decode(const doc &d, const obj_entry &e, stream_bytes &out) noexcept;

}  // namespace sx
