// Documents for the hardening tests and benchmarks: a few well-formed
// fixtures of each kind (plain, object streams, content filters, shared
// resources), and generators of hostile inputs whose size is a parameter,
// so that a benchmark can run each at several sizes. No test framework
// dependency; every generator is deterministic.
#pragma once

#include <cstdint>
#include <string>

namespace sxt {

// zlib streams made without a compressor: stored blocks holding data, one
// fixed-code block of literals, and one dynamic-Huffman block that expands to n zero bytes at about 1000:1
// (258 bytes per two bits), for decompression bombs of any size.
std::string zlib_stored(const std::string &data);
std::string zlib_fixed(const std::string &data);  // literals under the fixed code
std::string zlib_zeros(std::uint64_t n);

// ASCII85 text of data, ending in "~>".
std::string ascii85(const std::string &data);

// Well-formed documents. tag goes into every page's text so that documents
// made with different tags differ.
std::string doc_simple(int pages, int tag = 0);
std::string doc_object_streams(int pages, int tag = 0);  // tree and pages in a Flate object stream
std::string doc_content_filters(int tag = 0);             // Flate, ASCII85, ASCIIHex, RunLength, predictor, carried LZW
std::string doc_shared_resources(int pages, int tag = 0); // inherited /Resources, one font and form for all
// Printable annotations (one appearance chosen by /AS, one without
// /Subtype, a text field whose appearance is left to the reader), a link,
// page groups that differ between pages, a rotated page, and /OCProperties
// in the catalog.
std::string doc_printed_marks(int pages, int tag = 0);

// Hostile inputs. Each names what it stresses; n is its size knob.
std::string hostile_headers_no_endobj(std::int64_t bytes);  // "N 0 obj" after "N 0 obj", nothing closed
std::string hostile_open_dicts(std::int64_t bytes);         // "<<" without end, after a header
std::string hostile_open_strings(std::int64_t bytes);       // "(" without end, in a dictionary
std::string hostile_open_streams(std::int64_t count);       // streams without endstream, one after another
std::string hostile_deep_tree(std::int64_t levels);         // /Pages inside /Pages, levels deep
std::string hostile_kids_cycle(std::int64_t nodes);         // /Kids leading back to the root
std::string hostile_parent_cycle(std::int64_t pages);       // /Parent chains that loop, no own /Resources
std::string hostile_objstm_huge_n(std::int64_t count);      // object streams claiming /N 100000, a few bytes each
std::string hostile_content_bomb(std::uint64_t out_bytes);  // one page whose Flate content expands to out_bytes
std::string hostile_objstm_bomb(std::uint64_t out_bytes);   // an object stream that expands to out_bytes
std::string hostile_objstm_bombs(std::int64_t count);       // count object streams, each one member and 64 MiB of zeros
std::string hostile_rl_chain();                             // eight RunLength filters, 64-fold each
std::string hostile_rl_pages(std::int64_t pages);           // pages of 17 bytes behind six RunLength filters
std::string hostile_high_number();                          // pages and resources at object 8388607 (and above)
std::string hostile_shared_font(std::int64_t pages);        // pages each naming the same font
std::string hostile_inherited_flat(std::int64_t pages);     // one /Pages node listing every page, /Resources after /Kids
std::string hostile_shared_content(std::int64_t n);        // n pages drawing one content stream of 16n bytes
std::string hostile_bad_objstms(std::int64_t count);        // object streams whose data do not decode

}  // namespace sxt
