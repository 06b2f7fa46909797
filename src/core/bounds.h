// Every numeric limit of the library, each with the reason it exists.
#pragma once

#include <cstdint>

namespace sx {

// Last-error text: fixed storage so that recording a failure never allocates.
inline constexpr std::int64_t kErrorTextSize = 1024;

// Output buffers start with a block of this size and grow by doubling. It
// is kept small because a call holds many of them at once (a part of the
// output for each thread and stretch of work), and memory that is cut into
// huge pages is backed as soon as it is touched at all.
inline constexpr std::uint64_t kBufFirstBlock = 65536;
// Output text blocks grow to this size at most: a larger one would only
// reserve address space that the text may never fill.
inline constexpr std::uint64_t kTextBlockMax = 67108864;

// Highest object number PDF allows (the cross-reference format's limit);
// anything above is damage and stays out of the index.
inline constexpr std::int64_t kMaxObjectNumber = 8388607;

// Container growth: first capacities (then doubling).
inline constexpr std::int32_t kObjvecFirstCap = 128;
inline constexpr std::int32_t kArenaFirstCap = 4;
inline constexpr std::int32_t kPagevecFirstCap = 64;

// Trailer chain: cross-reference sections followed through /Prev at most.
inline constexpr int kMaxXrefSections = 32;

// Object streams: raw size accepted, member count and member size.
inline constexpr std::int64_t kObjstmMaxRaw = 268435456;
inline constexpr std::int64_t kObjstmMaxCap = 268435455;
inline constexpr std::int64_t kObjstmMaxMembers = 100000;
inline constexpr std::int64_t kObjstmMaxMemberLen = 1048576;

// DEFLATE: the largest output buffer a caller may hand the decoder.
inline constexpr std::uint64_t kInflateMaxCap = 1073741824;

// Content streams: decode buffers never exceed the decoder's ceiling.
inline constexpr std::int64_t kContentMaxCap = 1073741824;

// Decoding per call: every stage of every content stream and object
// stream decoded counts against one budget, kDecodeBudgetPerByte times the
// input's size but at least kDecodeBudgetFloor. The corpus and the
// benchmark inputs decode at most a few times their size (see
// BENCHMARKS.md); a file of a few hundred bytes that asks for gigabytes is
// carried encoded instead, and the work and memory stay proportional to
// the file.
inline constexpr std::int64_t kDecodeBudgetFloor = 134217728;  // 128 MiB
inline constexpr std::int64_t kDecodeBudgetPerByte = 64;

// The budget for an input of n bytes.
constexpr std::int64_t decode_budget_for(std::int64_t n) noexcept {
  if (n > kDecodeBudgetFloor / kDecodeBudgetPerByte) {
    return n > INT64_MAX / kDecodeBudgetPerByte ? INT64_MAX : n * kDecodeBudgetPerByte;
  }
  return kDecodeBudgetFloor;
}

// Filter chains: names kept per stream and their length.
inline constexpr int kMaxFilters = 8;
inline constexpr int kMaxFilterName = 31;

// Page tree: real files are a few dozen levels deep; a deeper tree is
// hostile and is refused instead of exhausting the stack or the heap.
inline constexpr int kMaxPageTreeDepth = 256;

// Kids list slack beyond one entry per four bytes of the node's text.
inline constexpr std::int64_t kKidsSlack = 4096;

// Resource inheritance: dictionaries examined on the way up the tree.
inline constexpr int kMaxResourceWalk = 32;

// Indirect values: references followed from a value to the object it
// names. Real files never chain them; the bound ends a reference cycle.
inline constexpr int kMaxRefChain = 16;

// Object-stream members: "N G obj" headers passed over before a member's
// value (a producer's slip; a handful is all that real files show).
inline constexpr int kMaxMemberHeaders = 8;

// Copied object bodies larger than this are written empty.
inline constexpr std::int64_t kMaxBodyText = 268435455;

// Pages (and blanks) a range may select: a range can repeat the whole
// document any number of times. No booklet folded by hand comes near this,
// and at ten output numbers per sheet the booklet's own objects stay below
// the PDF limit of 8388607 object numbers.
inline constexpr std::int64_t kMaxSelectedPages = 2097152;

// Encryption: the strings of an /Encrypt dictionary are 32 or 48 bytes
// (some writers pad to 127); anything longer is damage.
inline constexpr std::int64_t kMaxEncryptString = 256;
// Passwords of revisions 5 and 6 are cut to 127 bytes by the standard;
// older revisions use the first 32.
inline constexpr std::int64_t kMaxPasswordBytes = 127;
// The first /ID string takes part in the key; real ones are 16 bytes.
inline constexpr std::int64_t kMaxIdString = 1024;

// Scale factors of the placement: the written matrix has four decimals, so
// below 0.01 the factor would lose its precision (and at 0.00005 vanish);
// above 100 a page outgrows any sheet.
inline constexpr double kMinScaleFactor = 0.01;
inline constexpr double kMaxScaleFactor = 100;
// The least width and height a half must keep inside the margins and the
// gutter: below a point no page is legible, and fitting one into less would
// write a scale that four decimals turn into zero.
inline constexpr double kMinHalfSize = 1;
// Back-side corrections: printers misregister their backs by a few
// millimetres and paper shrinks by a few parts in a thousand between two
// passes; values far beyond that are typing slips (a unit left out, a
// percentage written as a factor), not a printer to correct.
inline constexpr double kMaxBackOffset = 50 * 72.0 / 25.4;  // 50 mm
inline constexpr double kMinBackScale = 0.98;
inline constexpr double kMaxBackScale = 1.02;
// Room for the text of a clip or a turn in a side's content: at most six
// numbers of 63 characters each (the longest a real prints), and operators.
inline constexpr int kLayoutTextSize = 6 * 64 + 16;

// Dummies: the shapes of placeholder (size, number size, spine edge) whose
// unchanging drawing is one form that every placeholder of the shape draws.
// A document has a handful; past this many the rest draw theirs in full, so
// that finding a shape stays a short scan.
inline constexpr int kMaxDummyGuides = 32;

// Threads a call may use (for the object scan, the object streams and the
// writer's parts): the option's ceiling, and the most that "auto" takes
// (more add CPU time and memory, hardly any speed).
inline constexpr std::int64_t kMaxThreads = 64;
inline constexpr std::int64_t kAutoThreads = 8;
// Bytes of the file per part when the object scan shares its search for
// headers out on the call's threads; a file below twice this is searched
// on one.
inline constexpr std::int64_t kScanPartBytes = std::int64_t{512} << 10;

// Packed booklets. Objects per object stream: a reader that wants one
// object decodes its whole stream, so a few hundred keep that short while
// the compressor still sees enough repetition (and an index fits a byte).
inline constexpr std::int64_t kPackedMembers = 256;
// Object text after which a stream is closed early, so that a few large
// dictionaries do not make one long stream to decode for any of them.
inline constexpr std::uint64_t kPackedStreamBytes = 1048576;
// The DEFLATE level of the object streams and the cross-reference stream:
// greedy matching on short chains. The objects of a booklet repeat whole
// phrases, which the first match finds; the lazy levels save well under a
// thousandth of the bytes on the bench inputs for a third more time.
inline constexpr int kPackedLevel = 1;
// Object text that makes another thread worth starting to compress object
// streams side by side (the threads option allowing): below it, the start
// and the fresh pages of its scratch cost more than its share saves.
inline constexpr std::uint64_t kPackedBytesPerThread = 524288;
// The same when the call's threads are running already: only the fresh
// pages of a scratch are then to be paid for.
inline constexpr std::uint64_t kPackedBytesPerPoolThread = 65536;

}  // namespace sx
