// The booklet choices of one call, already validated: what the options
// interface parsed from its name/value strings, read by every stage. The
// defaults are the booklet of the original functions.
#pragma once

#include <cstdint>
#include <vector>

namespace sx {

// Sheet codes of the original interface (any negative code is automatic).
enum sheet_code : int { kSheetAuto = -1, kSheetA4 = 0, kSheetLetter = 1, kSheetA3 = 2 };

enum class scale_mode : int { fit, shrink, none, factor };
enum class sides_mode : int { both, front, back };
enum class content_mode : int { decoded, kept };
// How the objects are written: one each in a PDF 1.4 file (plain); the
// ones that are not streams in object streams, with a cross-reference
// stream, in a PDF 1.5 file (packed); or packed when the source had object
// streams, or when plain would be larger than the source and packed is
// smaller, and plain otherwise (automatic).
enum class objects_mode : int { plain, packed, automatic };
// The source box that is a page's box, placed in its cell. Trim, bleed and
// art fall back to the crop box when a page has none (ISO 32000).
enum class page_box : int { crop, media, trim, bleed, art };
// How a sheet is folded (the layouts themselves are data, see cell_plan.h).
enum class layout_kind : std::uint8_t { saddle, quarto, octavo };
// The marks printed around the pages, as bits of booklet_options::marks.
enum : unsigned { kMarkCrop = 1, kMarkFold = 2, kMarkCollation = 4, kMarkSlug = 8 };

// One item of a page range. Page numbers are 1-based; kRangeLast stands for
// the document's last page ("z"), kRangeOpen for an open end ("N-").
inline constexpr std::int64_t kRangeLast = -1;
inline constexpr std::int64_t kRangeOpen = -2;
struct range_item {
  bool blank = false;  // one blank page; from and to unused
  std::int64_t from = 0, to = 0;
};

struct booklet_options {
  // Paper: a code of the original interface, or (custom_size) a landscape
  // size in points, w >= h.
  int sheet = kSheetAuto;
  bool custom_size = false;
  double sheet_w = 0, sheet_h = 0;

  // Geometry, lengths in points.
  double margin = 0;
  double gutter = 0;
  double creep = 0;
  scale_mode scale = scale_mode::fit;
  double scale_factor = 1;  // with scale_mode::factor
  bool bind_right = false;
  bool duplex_long = false;
  // Every back side, after its duplex turn, scaled by back_scale about the
  // sheet's centre and moved by back_x, back_y (points, the back's own
  // axes: x to the right, y up, as the back page shows): the correction of
  // a printer that registers backs off their fronts.
  double back_x = 0, back_y = 0;
  double back_scale = 1;

  // Which pages go where. An empty range is every page in order.
  std::vector<range_item> range;
  layout_kind layout = layout_kind::saddle;
  std::int64_t up = 1;         // booklet sheets cut from one press sheet (bands), 1 to kMaxUp
  bool stack_repeat = false;   // every band carries the same sheet (else they nest)
  bool stack_given = false;    // the stack option was set (it needs up)
  std::int64_t signature = 0;  // sheets per signature; 0 = the layout's default
  bool cover = false;
  sides_mode sides = sides_mode::both;
  std::int64_t sheets_from = 0, sheets_to = 0;  // 1-based, inclusive; 0 = every sheet

  // Output form and reading.
  content_mode content = content_mode::decoded;
  objects_mode objects = objects_mode::plain;
  page_box box = page_box::crop;
  // For the print shop: how far pages print past their trim box on the
  // cells' outer edges (points), and the marks around them (kMark bits).
  double bleed = 0;
  unsigned marks = 0;
  bool recover = false;
  // A dummy: every page drawn as a numbered placeholder of its size (see
  // placeholders.h); the source is read for its pages and boxes only.
  bool dummy = false;
  std::int64_t max_decode = -1;  // bytes of decoding per call; -1 = the default budget
  bool decrypt = false;          // the options interface opens encrypted documents
  // Messages of a failed open, read or write end with the system's reason
  // (": No such file or directory"); the original functions' do not.
  bool reasons = false;
  // Threads a call may use (the calling one included) for the work it does
  // side by side: 1 keeps every call on the calling thread; 0 is the
  // processors' number, at most kAutoThreads.
  std::int64_t threads = 1;
  // The password's bytes and a NUL; empty when none was given. A vector so
  // that moving the record moves the block instead of copying the secret;
  // options_wipe clears it.
  std::vector<char> password;
};

// What a call made, for hosts that report it (the command's summary line).
struct booklet_report {
  std::int64_t input_pages = 0;
  std::int64_t selected_pages = 0;  // pages and blanks chosen by the range
  std::int64_t recovered_pages = 0; // pages taken from the scan of a damaged tree
  std::int64_t signatures = 0;
  std::int64_t sheets = 0;          // sheets of the whole booklet
  std::int64_t output_pages = 0;    // pages written (a sides or sheets choice writes fewer)
  double sheet_w = 0, sheet_h = 0;
  std::int64_t signature_sheets = 0;  // sheets of the first signature
  // Objects the drawn pages reach that a file cut short has lost (made
  // with recover), and what they were (missing_kind bits); 0 otherwise.
  std::int64_t missing_objects = 0;
  unsigned missing_kinds = 0;
  // Placed pages clipped to their cell, and how far the most clipped one
  // reached out of it (points).
  std::int64_t clipped_pages = 0;
  double clipped_most = 0;
  const char *layout = "saddle";  // static texts of the layouts' data
  const char *finish = "";
  std::int64_t cells_per_side = 2;
  std::int64_t up = 1;
  bool stack_repeat = false;
  std::int64_t press_sheets = 0;
  bool portrait = false;
};

}  // namespace sx
