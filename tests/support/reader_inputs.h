// Inputs for the reader's tests and benchmarks that are not hostile in one
// particular way only but stress how the reader's searches scale. No test
// framework dependency; deterministic.
#pragma once

#include <cstdint>
#include <string>

namespace sxt {

// levels object streams (objects 10, 11, ...) whose dictionaries enclose
// one another: each one's dictionary holds those of all later ones, and its
// stream keyword follows theirs, so the dictionary stretches sum to about
// levels * levels / 2 * 50 bytes. Each holds one member, object 7, whose
// text is "(L<level>)"; the last one written (the innermost) is the newest.
// A catalog 1, a page tree 2 and a page 3 make it a document.
std::string nested_object_streams(std::int64_t levels);

}  // namespace sxt
