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
 *    unchanged. The library never frees, stores or modifies them.
 *  - All work happens on the calling thread, inside the call. No thread is
 *    started and nothing is kept from one call to the next except the
 *    last-error text.
 *  - The last-error text is kept per thread: each thread reads the message of
 *    its own last call, and calls on different threads never see or tear each
 *    other's text. The functions may be called from several threads at once.
 *  - Nothing is printed or logged; failures are reported by the result and the
 *    last-error text only.
 *  - No function needs saddlix_init to have been called first.
 */
#ifndef SADDLIX_H
#define SADDLIX_H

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
 * was. out_path may equal in_path (the input is read whole first).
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

#ifdef __cplusplus
}
#endif

#endif /* SADDLIX_H */
