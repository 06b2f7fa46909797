// The booklet with its objects packed: object streams and a
// cross-reference stream (PDF 1.5) made from the finished plain document.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "core/out_pieces.h"

namespace sx {

class work_pool;
struct output_file;

// Whether the source kept any of its objects in object streams (what the
// objects option's auto takes as its sign).
bool source_has_object_streams(const doc &d) noexcept;

// The object text per thread that compressing object streams side by side
// asks (kPackedBytesPerThread); tests set 1 to use every thread allowed.
void pack_set_bytes_per_thread(std::uint64_t bytes) noexcept;

// Rewrites the plain document in plain (its header and every object, no
// cross-reference section yet; offsets[k] where object k begins, -1 for a
// number never written, k from 1 to m) into out: the PDF 1.5 header, every
// stream object as it stands, the other objects in Flate-compressed object
// streams, a cross-reference stream and the end of the file. Object 1 is the
// catalog. out borrows from plain, which must outlive its writing. False
// when memory ran out (out is then failed or incomplete). The object
// streams are compressed side by side on up to threads threads: pool's
// when given, else threads started for the call. With early, one of them
// first writes into it what comes before the object streams (the header
// and the streams, most of the file), while the others compress.
bool pack_objects(const out_pieces &plain, const std::int64_t *offsets, std::int64_t m, out_pieces &out,
                  int threads, work_pool *pool = nullptr, output_file *early = nullptr) noexcept;

}  // namespace sx
