/*
 * saddlix: turn a PDF document into a saddle-stitch booklet.
 *
 * The booklet is written as a new PDF 1.4 file whose pages are the sides of
 * landscape sheets (A4, Letter or A3), two source pages per side, in the order
 * that a stack of sheets printed on both sides, folded once and stapled reads
 * in source page order. The page count is padded with blank halves to a
 * multiple of four.
 *
 * Conventions shared by every function below:
 *  - Paths are NUL-terminated byte strings passed to the C library's fopen
 *    unchanged. The library never frees, stores or modifies them. An input
 *    path that names a pipe, a FIFO or a device (/dev/stdin) is read to its
 *    end; output to such a path is written in place, once complete.
 *  - All work happens on the calling thread, inside the call. No thread is
 *    started (unless the threads option of saddlix_create_with allows it)
 *    and nothing is kept from one call to the next except the last-error
 *    text.
 *  - The last-error text is kept per thread: each thread reads the message of
 *    its own last call, and calls on different threads never see or tear each
 *    other's text. The functions may be called from several threads at once.
 *  - Nothing is printed or logged; failures are reported by the result and the
 *    last-error text only.
 *  - No function needs saddlix_init to have been called first.
 */
#ifndef SADDLIX_H
#define SADDLIX_H

#include <stddef.h>

/* SADDLIX_VERSION_MAJOR, _MINOR, _PATCH and SADDLIX_VERSION_STRING. */
#include "saddlix_version.h"

#if defined(_WIN32)
#  if defined(SADDLIX_BUILDING)
#    define SADDLIX_API __declspec(dllexport)
#  else
#    define SADDLIX_API
#  endif
#elif defined(__GNUC__)
#  define SADDLIX_API __attribute__((visibility("default")))
#else
#  define SADDLIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * saddlix_init: empties the calling thread's last-error text.
 * Result: always 1. Optional; calling it any number of times is harmless.
 */
SADDLIX_API int saddlix_init(void);

/*
 * saddlix_cleanup: empties the calling thread's last-error text.
 * The library holds no other state, so there is nothing else to release.
 */
SADDLIX_API void saddlix_cleanup(void);

/*
 * saddlix_last_error: the message of the calling thread's most recent
 * failure, or "" when none is recorded (at start, after saddlix_init or
 * saddlix_cleanup, and after a successful document call).
 * Result: never NULL. The text belongs to the library: do not free it. It
 * stays valid and unchanged until the same thread's next call into the
 * library. Messages are lower-case phrases without a final period, at most
 * 1023 bytes (longer ones are cut).
 */
SADDLIX_API const char *saddlix_last_error(void);

/*
 * saddlix_create_sized: reads the PDF at in_path and writes the booklet to
 * out_path on sheets of the given size.
 *   sheet_size: 0 = A4 (841.89 x 595.28 pt), 1 = Letter (792 x 612 pt),
 *               2 = A3 (1190.55 x 841.89 pt); any negative value chooses
 *               automatically from the first page's box (Letter when it is
 *               at least as wide as high, A4 otherwise). Values above 2 fail.
 * Result: 1 when the booklet was written, 0 on any failure (see
 * saddlix_last_error). The output is assembled completely in memory and then
 * written to a temporary file beside out_path that replaces out_path only
 * when it is complete; on failure an existing file at out_path is left as it
 * was. out_path may equal in_path (the input is read whole first). A file
 * cut short whose pages use objects it has lost is refused (see the
 * recover option below) rather than imposed without them.
 */
SADDLIX_API int saddlix_create_sized(const char *in_path, const char *out_path, int sheet_size);

/*
 * saddlix_create: saddlix_create_sized with the automatic sheet choice (-1).
 */
SADDLIX_API int saddlix_create(const char *in_path, const char *out_path);

/*
 * saddlix_page_count: the number of pages of the PDF at path.
 * Result: the page count (at least 1) on success, -1 on failure (see
 * saddlix_last_error). Encrypted documents are refused.
 */
SADDLIX_API int saddlix_page_count(const char *path);

/*
 * The options interface.
 *
 * A saddlix_options object holds the choices of a booklet as name/value
 * strings, the same vocabulary as the command's --NAME VALUE flags and the
 * Python package's keywords. Each value is checked when it is set. A fresh
 * object, like a NULL pointer, makes exactly the booklet of saddlix_create.
 * An object belongs to the caller; it may be used by one thread at a time
 * to set values, and by any number of threads at once in saddlix_create_with
 * calls (which only read it).
 *
 * Lengths are a number with an optional unit: pt (the default), mm, cm, in,
 * such as "5mm", "0.25in" or "12". The sheet is always used landscape, its
 * width W the longer side and its height H the shorter one.
 *
 *   sheet      auto (default: Letter when the first page's box is at least
 *              as wide as high, A4 otherwise), a3, a4, a5, a6, b4, b5,
 *              letter, legal, tabloid (11 x 17 in), half-letter
 *              (5.5 x 8.5 in), or WxH with a unit ("210x297mm", "8.5x11in",
 *              "600x400"; either order; without a unit, points). Names in
 *              any letter case. A size without a unit under 1 x 1 in
 *              fails with "sheet 8.5x11 is 0.12 x 0.15 in: give a unit,
 *              such as 8.5x11in".
 *   margin     length, default 0: pages stay inside the sheet inset by it.
 *   gutter     length, default 0: space at the fold between the halves,
 *              split evenly between them. The left half is then x from
 *              margin to W/2 - gutter/2, the right half x from
 *              W/2 + gutter/2 to W - margin, both y from margin to
 *              H - margin.
 *   scale      fit (default: the page's box, turned by its /Rotate, scaled
 *              up or down to fit its half and centred), shrink (as fit, but
 *              never enlarged), none (actual size, centred) or a factor
 *              from 0.01 to 100 such as "0.9" (that scale, centred). A page
 *              larger than its half is clipped to it: nothing draws into
 *              the other half or the margin.
 *   binding    left (default) or right: right-to-left reading, the two
 *              halves of every side swapped (page 1 on the left half of
 *              the outer sheet's front).
 *   duplex     short (default: backs for printers that flip on the short
 *              edge) or long: every back side turned 180 degrees about the
 *              sheet's centre by its content (the page has no /Rotate).
 *   creep      length, default 0: on sheet k of S (k = 0 the outermost,
 *              S the sheets of the signature), both pages move toward the
 *              fold by creep * k / (S - 1); the part of a page pushed over
 *              the fold side of its half is clipped.
 *              Margins and a gutter that leave a half less than a point
 *              either way, and a creep not narrower than a half, are
 *              refused by the create calls once the sheet is known, with
 *              "bad value for option 'NAME': ..." naming the value in
 *              points.
 *   back-offset X,Y: two lengths that may be negative, each at most 50mm
 *              either way, default 0,0: every back side that draws a page
 *              is moved by X to the right and Y up, in the back page's own
 *              axes (after the turn of duplex long), to correct a printer
 *              that registers its backs off their fronts.
 *   back-scale a factor from 0.98 to 1.02, default 1: every such back is
 *              scaled by it about the sheet's centre before that move, for
 *              paper that shrinks between the passes. With both, a back's
 *              point (x, y) is drawn at (F x + (1 - F) W/2 + X,
 *              F y + (1 - F) H/2 + Y) after its turn. Fronts never move.
 *   layout     saddle (default: 2 x 1 cells a side, folded once), quarto
 *              (2 x 2 cells: the top half folded under the bottom, then
 *              the left under the right; 8 pages a sheet, the top row
 *              turned by 180 degrees) or octavo (4 x 2 cells: left under
 *              right, top under bottom, left under right; 16 pages a
 *              sheet). The press sheet is written the way its cells stand
 *              upright (quarto upright, saddle and octavo landscape); a
 *              back is turned by 180 degrees when the printer flips the
 *              sheet on a horizontal edge (the short edge of an upright
 *              sheet, the long edge of a landscape one). With sheet auto,
 *              any grid but the plain saddle sheet takes the smallest A
 *              paper (Letter paper for a landscape or square first page)
 *              that holds its pages at their size, else A4 (Letter).
 *   up         1 (default) to 8: the press sheet is cut into that many
 *              rows after printing, each a sheet of the layout.
 *   stack      with up 2 or more only: nest (default: with P press
 *              sheets, row r of press sheet p carries booklet sheet
 *              r x P + p, so the cut piles go one inside the other) or
 *              repeat (every row the same sheet). Without up the booklet
 *              call fails with "bad value for option 'stack': 'repeat'
 *              needs option 'up' of 2 or more".
 *   range      the pages to impose, in order: a comma-separated list of N,
 *              N-M (descending when M < N), N- (to the last page), z (the
 *              last page, also in ranges such as 5-z) and blank (one blank
 *              page). Pages may repeat; a page chosen twice is drawn twice
 *              from one form and one copy of its resources. Default:
 *              every page in order.
 *   signature  sheets per signature, default 0 (one booklet; for quarto
 *              and octavo, one sheet a gathering). The selection is cut
 *              into gatherings of N sheets' pages (4 x N for saddle), their
 *              folded sheets nested inside each other, each a booklet of
 *              its own (its own sheet order, and for creep its own S); the
 *              last takes what remains and is the only one padded. N at
 *              least the sheets of the whole booklet is one booklet.
 *   cover      off (default: padding blanks at the end) or on (padding
 *              blanks before the last selected page, which stays the back
 *              cover; with signatures, of the last signature).
 *   sides      both (default), front or back: only the fronts or only the
 *              backs of the sheets, in sheet order.
 *   sheets     A or A-B: only those (press) sheets, counted from 1 across
 *              all signatures (1 is the outermost sheet of the first).
 *
 * The page choices apply in this order: range (selection), signature (the
 * runs), padding and cover (per run), the saddle-stitch order of each run's
 * sheets, and last sheets and sides (which of the sheets and sides are
 * written). A range page beyond the document, or a sheet beyond the
 * booklet, is accepted by saddlix_options_set (it cannot know the document)
 * and makes the booklet call fail with "range names page P, but the
 * document has N pages" or "sheets names sheet S, but the booklet has N
 * sheets" ("1 page", "1 sheet" for one). A range may select at most
 * 2097152 pages and blanks.
 *
 * For the print shop:
 *   box        crop (default), media, trim, bleed or art: the page box that
 *              is placed (and scaled, as with every choice above) in each
 *              cell. Each is the page's own or inherited from its /Pages
 *              ancestors, given directly or by reference, clipped to the
 *              media box; trim, bleed and art fall back to the crop box
 *              where a page has none. The automatic sheet is chosen from
 *              the first page's chosen box.
 *   bleed      length, default 0, with box trim only: each page prints up
 *              to this far past its trim box on its cell's outer edges
 *              (the sheet's edges and the cuts between sheets of one press
 *              sheet: head, foot, fore-edge), never across the spine or a
 *              fold into another cell, and never further than the page's
 *              bleed box (its crop box when it has none) reaches. The
 *              margin must be at least as wide: otherwise the create calls
 *              fail with "bad value for option 'bleed': ..." naming both
 *              lengths (and "... needs box trim" without it).
 *   marks      none (default), all, or a comma-separated list of crop
 *              (corner marks on every trimmed edge, beyond the sheet-side
 *              corners, 3 mm off the trim or the bleed when that is wider,
 *              5 mm long), fold (dashed, at every fold line where it meets
 *              the sheet's margin, fronts only), collation (a filled block
 *              on the spine of each gathering's outer leaf, one step of
 *              12 pt further down for every signature, so that a gathered
 *              book block shows a staircase) and slug (one line below the
 *              foot: the file name, "signature S", "sheet K of N" and
 *              "front" or "back", separated by middle dots). Marks
 *              are hairlines of 0.25 pt in registration colour (a
 *              /Separation /All colour space whose alternate is black),
 *              drawn after the pages, which they never move or scale. With
 *              sheet auto a side's /MediaBox grows beyond the sheet (to
 *              negative corners: the sheet keeps its coordinates) by what
 *              the marks lack; a named sheet without the room fails the
 *              create call with "bad value for option 'marks': they need
 *              ... outside the trim, but the sheet leaves ...".
 *              With box trim, bleed or marks every side carries a /TrimBox
 *              (around its trimmed pages, a blank cell counted as the
 *              booklet's first drawn page would lie there) and a /BleedBox
 *              (that grown by the bleed), both within the sheet.
 *   content    decoded (default: content streams written decoded) or kept
 *              (a page drawn by one content stream keeps its encoded bytes
 *              and filters, and pages drawing the same stream with the same
 *              resources, box and rotation share one form; a page whose
 *              content is an array of several streams is still decoded).
 *   dummy      off (default) or on: a dummy to fold before the real run.
 *              Every page is drawn as a placeholder of its size where the
 *              page would be: a hairline frame at its box, its number
 *              large, an arrow to its head, "front" or "back" and the
 *              sheet, and a band along the spine; blank cells of a sheet
 *              say "blank". Only the pages' count, boxes and rotations
 *              are read (no content, resources or annotations); the
 *              booklet is otherwise the same (layouts, sides, sheets,
 *              marks, back corrections).
 *   objects    plain (default: one object each and a cross-reference
 *              table, PDF 1.4, the original functions' file), packed
 *              (every object that is not a stream in Flate-compressed object
 *              streams of up to 256 objects, with a cross-reference stream:
 *              PDF 1.5), or auto (packed when the source keeps any object
 *              in an object stream, or when the plain file would be larger
 *              than the source and the packed one smaller; plain
 *              otherwise). Streams are written
 *              as they are whichever is chosen; the object streams are
 *              compressed on the threads the threads option allows, to the
 *              same bytes.
 *   recover    off (default) or on: when the page tree cannot be read, the
 *              pages found by scanning the file are imposed in file order;
 *              and a file cut short (no "startxref" and offset at its end,
 *              or its last object cut off) whose drawn pages use objects
 *              it has lost is imposed anyway, the loss told by
 *              saddlix_report. Without it such a file fails with "PATH
 *              seems cut short: N objects that its pages use are missing
 *              (fonts, images); --recover makes the booklet anyway" (the
 *              kinds as far as known), as it does for the original
 *              functions.
 *   max-decode bytes of decoding allowed per call, such as "512M": the
 *              output of every filter stage of every content stream and
 *              object stream counts. A content stream beyond it is
 *              carried encoded, an object stream beyond it is passed over
 *              as a damaged one (when that leaves the page tree unread,
 *              the call fails with "decoding limit of SIZE reached while
 *              reading the object streams; raise --max-decode").
 *              Default: 64 times the input's size, at least 128 MiB.
 *   password   the password of an encrypted document (tried as the user
 *              password, then as the owner password). Without it, the
 *              empty user password is tried. Revisions 2 to 6 of the
 *              standard security handler are read (RC4, AES-128,
 *              AES-256); a wrong or missing password fails with "a
 *              password is needed to open PATH: the password is missing or
 *              wrong", and a document whose permissions forbid printing
 *              fails unless the password is its owner password. The
 *              object keeps a copy of the password until it is freed or
 *              the option is set again; the library keeps nothing of it,
 *              nor of any key, after a call.
 *   threads    1 (default: every call works on the calling thread alone),
 *              a number up to 64, or auto (the processors' number, at most
 *              8): the threads a call may use, the calling one included, for
 *              the work it does side by side (finding the objects, decoding
 *              object streams, writing and compressing the booklet's parts).
 *              They are started and ended inside the call; the booklet is
 *              the same whatever the number.
 *
 * Switches (cover, recover) also take yes/no, true/false and 1/0.
 */
typedef struct saddlix_options saddlix_options;

/*
 * saddlix_options_new: a fresh options object with every default.
 * Result: the object, owned by the caller (release it with
 * saddlix_options_free), or NULL with "out of memory".
 */
SADDLIX_API saddlix_options *saddlix_options_new(void);

/*
 * saddlix_options_free: releases the object (a password it holds is
 * overwritten first). NULL is ignored.
 */
SADDLIX_API void saddlix_options_free(saddlix_options *options);

/*
 * saddlix_options_set: sets the option called name to value (both
 * NUL-terminated; neither is kept).
 * Result: 1 when set; 0 for an unknown name or a bad value, with a message
 * that names the option and the value, and the object unchanged.
 */
SADDLIX_API int saddlix_options_set(saddlix_options *options, const char *name, const char *value);

/*
 * saddlix_report: what a booklet call made. The caller sets size to
 * sizeof(saddlix_report) before the call; the library fills the fields that
 * fit in size bytes, so hosts built against an older, shorter record keep
 * working. The layout only ever grows: a new field is added at the end,
 * never between or in place of existing ones, and no field changes its
 * type, so a record's first bytes mean the same in every version.
 */
typedef struct saddlix_report {
  size_t size;          /* set by the caller: sizeof(saddlix_report) */
  int input_pages;      /* pages of the source document */
  int selected_pages;   /* pages imposed, blanks of the range included */
  int recovered_pages;  /* pages found by the recover scan, 0 otherwise */
  int signatures;       /* 1 for a single booklet */
  int sheets;           /* sheets of the whole booklet */
  int output_pages;     /* pages of the written file */
  double sheet_width;   /* points, the longer side */
  double sheet_height;  /* points */
  int signature_sheets; /* sheets of each signature (the last may have fewer) */
  /* Objects that the drawn pages use but a file cut short has lost (a file
     that ends early, made with recover; otherwise such a file is refused):
     their text, pictures or content do not print. 0 for a whole file. */
  int missing_objects;
  int missing_kinds;    /* what they were, as far as known: SADDLIX_MISSING_* bits */
  /* How the sheets are folded and cut (the layout, up and stack options).
     layout and finish are static texts of the library, valid for as long
     as it is loaded: the layout's name ("saddle", "quarto", "octavo") and
     how to fold and cut one of its sheets, such as "fold head then spine;
     cut the head open". */
  const char *layout;
  const char *finish;
  int cells_per_side;   /* pages a side of a press sheet carries */
  int up;               /* booklet sheets (rows) cut from each press sheet */
  int stack_repeat;     /* 1: every row carries the same sheet; 0: the rows nest */
  int press_sheets;     /* press sheets printed (the sheets above when up is 1) */
  int portrait;         /* 1 when the press sheet is written upright (height > width) */
  /* Placed pages that reach out of their cell and are clipped to it (a
     scale other than fit, creep, margins that leave less room than a page;
     a bleed is no clip), and how far the most clipped one reaches out, in
     points. */
  int clipped_pages;
  double clipped_most;
} saddlix_report;

/* Bits of saddlix_report.missing_kinds. */
#define SADDLIX_MISSING_FONTS 1   /* fonts or their parts: text does not print */
#define SADDLIX_MISSING_IMAGES 2  /* images or forms (pictures drawn by the page) */
#define SADDLIX_MISSING_CONTENT 4 /* a page's content stream: the page prints blank */

/*
 * saddlix_create_with: reads the PDF at in_path and writes the booklet that
 * the options describe to out_path. options may be NULL for the defaults.
 * Unlike the original functions, it opens encrypted documents whose
 * password is empty or given by the password option, and a file that cannot
 * be opened, read or written fails with the system's reason after the
 * path ("cannot open a.pdf: No such file or directory", "cannot read d:
 * Is a directory", "cannot write x/out.pdf: Permission denied"). Paths, the atomic
 * replacement of out_path and the thread behaviour are as for
 * saddlix_create_sized.
 * Result: 1 when the booklet was written, 0 on failure (see
 * saddlix_last_error).
 */
SADDLIX_API int saddlix_create_with(const char *in_path, const char *out_path,
                                    const saddlix_options *options);

/*
 * saddlix_create_report: saddlix_create_with that also fills *report (when
 * report is not NULL) on success; on failure *report is left as it was.
 */
SADDLIX_API int saddlix_create_report(const char *in_path, const char *out_path,
                                      const saddlix_options *options, saddlix_report *report);

/*
 * saddlix_page_count_with: the number of pages of the PDF at path, read as
 * saddlix_create_with reads it: an encrypted document opens with the empty
 * or the given password, and with recover the pages of a damaged tree are
 * counted as the booklet would take them. options may be NULL.
 * Result: the page count (at least 1), or -1 on failure (see
 * saddlix_last_error).
 */
SADDLIX_API int saddlix_page_count_with(const char *path, const saddlix_options *options);

/*
 * saddlix_plan_json: reads the PDF at in_path as saddlix_create_with would
 * and sets *json to the plan of the booklet that the options describe,
 * without writing any booklet: which page goes into which cell of which
 * side of which sheet, where it lands on the output page, its rotation,
 * whether it is clipped, and the instructions for printing, folding,
 * cutting and stacking. The text is JSON (UTF-8, ending with a newline)
 * of the schema in doc/plan.schema.json (installed as
 * share/saddlix/plan.schema.json); its "version" member is 1 and
 * grows only when a member changes meaning or goes away. The plan is the
 * one the booklet is written from, so the two always agree. options may be
 * NULL.
 * Result: 1 with *json a NUL-terminated text that the caller releases with
 * free(); 0 on failure (see saddlix_last_error; the booklet's own refusals,
 * such as a range beyond the document, fail the plan too), *json then set
 * to NULL. json must not be NULL.
 */
SADDLIX_API int saddlix_plan_json(const char *in_path, const saddlix_options *options, char **json);

/*
 * saddlix_plan_text: as saddlix_plan_json, but *text is the same plan as
 * aligned text for people: a head line with the counts, a line of
 * instructions, and one row per cell (press sheet, side, output page,
 * column and row from the top left, page or "blank", folded sheet,
 * signature, nesting depth, rotation, clipped, and the rectangle x y w h
 * in points). The caller releases *text with free().
 */
SADDLIX_API int saddlix_plan_text(const char *in_path, const saddlix_options *options, char **text);

/*
 * saddlix_test_sheet: writes a duplex test sheet to out_path: one sheet
 * (two pages, its front and its back) of the paper that the sheet option
 * names (auto is A4 here: there is no document to choose by), with
 * crosshairs and millimetre rulers at the same places of the paper on both
 * sides, an arrow to the head on each, and how to read the offset against
 * light. The back is drawn as a booklet's back with the same options is:
 * turned for duplex long, and moved and scaled by back-offset and
 * back-scale, so a sheet printed with a correction shows what is left of
 * the error. Other options do not matter. options may be NULL.
 * Paths and the atomic replacement of out_path are as for
 * saddlix_create_sized. When report is not NULL (its size set as for
 * saddlix_create_report), it gets sheets 1, output_pages 2 and the sheet's
 * size; the page counts are 0.
 * Result: 1 when the sheet was written, 0 on failure (see
 * saddlix_last_error).
 */
SADDLIX_API int saddlix_test_sheet(const char *out_path, const saddlix_options *options,
                                   saddlix_report *report);

#ifdef __cplusplus
}
#endif

#endif /* SADDLIX_H */
