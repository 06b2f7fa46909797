/*
 * saddlix: the command-line host of the library.
 *
 *   saddlix [options] INPUT.pdf OUTPUT.pdf    make a booklet
 *   saddlix --pages INPUT.pdf                 print the page count
 *
 * It uses the public C interface only, as any other host would, and writes
 * no file itself: the library assembles the booklet in memory and replaces
 * OUTPUT only once the new file is complete, so a failed run never leaves a
 * partial output behind.
 *
 * Exit status: 0 success, 1 the booklet (or the page count) could not be
 * made, 2 the command line was wrong.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>
#include <sys/types.h>

#include "saddlix.h"

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

static const char kProgram[] = "saddlix";

struct sheet {
  const char *name;   /* as typed on the command line */
  const char *label;  /* as shown in the summary */
  int code;           /* the library's sheet size code */
  const char *box;    /* the sheet's MediaBox as the library writes it */
  const char *size;   /* width x height in points, for the summary */
};

static const struct sheet kSheets[] = {
    {"auto", "auto", -1, NULL, NULL},
    {"a4", "A4", 0, "0 0 841.8900 595.2800", "841.89 x 595.28 pt"},
    {"letter", "Letter", 1, "0 0 792 612", "792 x 612 pt"},
    {"a3", "A3", 2, "0 0 1190.5500 841.8900", "1190.55 x 841.89 pt"},
};
enum { kSheetCount = sizeof kSheets / sizeof kSheets[0] };

static void print_help(FILE *to) {
  fprintf(to,
          "Usage: saddlix [options] INPUT.pdf OUTPUT.pdf\n"
          "       saddlix --pages INPUT.pdf\n"
          "\n"
          "Turns INPUT.pdf into a saddle-stitch booklet: landscape sheets with two\n"
          "pages on each side that read in order when printed on both sides,\n"
          "stacked, folded once and stapled. Blank halves pad the page count to a\n"
          "multiple of four.\n"
          "\n"
          "Options:\n"
          "  -s, --sheet SIZE        auto (default), a4, letter or a3; auto takes\n"
          "                          Letter for a landscape or square first page\n"
          "                          and A4 otherwise\n"
          "  -p, --pages             print the number of pages of INPUT.pdf and exit\n"
          "      --no-overwrite-input\n"
          "                          fail instead of replacing INPUT.pdf when\n"
          "                          OUTPUT.pdf is the same file\n"
          "  -q, --quiet             print nothing on success\n"
          "  -h, --help              show this help and exit\n"
          "      --version           show the library version and exit\n"
          "\n"
          "Exit status: 0 success, 1 the booklet could not be made, 2 usage error.\n");
}

/* Usage errors end with the same hint so the user knows where to look. */
static int usage_error(const char *fmt, const char *arg) {
  fprintf(stderr, "%s: ", kProgram);
  fprintf(stderr, fmt, arg);
  fprintf(stderr, "\nTry '%s --help' for more information.\n", kProgram);
  return EXIT_USAGE;
}

static int library_error(void) {
  const char *msg = saddlix_last_error();
  fprintf(stderr, "%s: %s\n", kProgram, msg[0] ? msg : "failed without a message");
  return EXIT_FAILED;
}

static int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

static int equal_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (ascii_lower((unsigned char)*a) != ascii_lower((unsigned char)*b)) return 0;
  return *a == *b;
}

static const struct sheet *sheet_by_name(const char *name) {
  for (int i = 0; i < kSheetCount; i++)
    if (equal_ignoring_case(name, kSheets[i].name)) return &kSheets[i];
  return NULL;
}

/*
 * The library does not report which sheet its automatic choice took, but the
 * booklet says it: every page carries the same MediaBox, and the first page
 * object comes right after the catalog and the page tree. Reading the head
 * of the file is enough; when the box is not recognised the summary just
 * says "auto".
 */
static const struct sheet *sheet_of_booklet(const char *path) {
  static const char kKey[] = "/MediaBox [";
  enum { kHead = 1 << 16 };
  /* A booklet sent to a device or a pipe (/dev/stdout) cannot be read back. */
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return NULL;
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  char *head = malloc(kHead + 1);
  const struct sheet *found = NULL;
  if (head) {
    size_t n = fread(head, 1, kHead, f);
    head[n] = '\0';
    /* The file may hold NUL bytes; memmem is not in C99, so search by hand. */
    for (size_t i = 0; i + sizeof kKey - 1 <= n && !found; i++) {
      if (memcmp(head + i, kKey, sizeof kKey - 1) != 0) continue;
      const char *box = head + i + sizeof kKey - 1;
      for (int s = 0; s < kSheetCount; s++) {
        size_t len = kSheets[s].box ? strlen(kSheets[s].box) : 0;
        if (len && (size_t)(box - head) + len < n && memcmp(box, kSheets[s].box, len) == 0 &&
            box[len] == ']')
          found = &kSheets[s];
      }
      break;
    }
    free(head);
  }
  fclose(f);
  return found;
}

/* True when both paths name one existing file (also through links). */
static int same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
#if defined(_WIN32)
  /* No inode numbers there; equal text is the best cheap test. */
  return strcmp(a, b) == 0;
#else
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

static const char *plural(long n) { return n == 1 ? "" : "s"; }

int main(int argc, char **argv) {
  const struct sheet *sheet = &kSheets[0];
  int quiet = 0, pages_only = 0, protect_input = 0;
  const char *files[2] = {NULL, NULL};
  int nfiles = 0, extra = 0;
  const char *first_extra = NULL;
  int options_done = 0;

  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (options_done || arg[0] != '-' || arg[1] == '\0') {
      /* A lone "-" is an ordinary file name: the library reads paths only. */
      if (nfiles < 2)
        files[nfiles++] = arg;
      else if (extra++ == 0)
        first_extra = arg;
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      options_done = 1;
      continue;
    }
    if (arg[1] == '-') {
      const char *name = arg + 2;
      const char *value = NULL;
      const char *eq = strchr(name, '=');
      size_t len = eq ? (size_t)(eq - name) : strlen(name);
      if (len == 5 && strncmp(name, "sheet", 5) == 0) {
        if (eq) {
          value = eq + 1;
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return usage_error("option '%s' needs a sheet size", "--sheet");
        }
        sheet = sheet_by_name(value);
        if (!sheet) return usage_error("unknown sheet size '%s' (use auto, a4, letter or a3)", value);
        continue;
      }
      if (eq) return usage_error("option '%s' takes no value", arg);
      if (strcmp(name, "pages") == 0) {
        pages_only = 1;
      } else if (strcmp(name, "quiet") == 0) {
        quiet = 1;
      } else if (strcmp(name, "no-overwrite-input") == 0) {
        protect_input = 1;
      } else if (strcmp(name, "help") == 0) {
        print_help(stdout);
        return EXIT_OK;
      } else if (strcmp(name, "version") == 0) {
        printf("%s %s\n", kProgram, SADDLIX_VERSION_STRING);
        return EXIT_OK;
      } else {
        return usage_error("unknown option '%s'", arg);
      }
      continue;
    }
    /* Short options, which may be bundled: -qp, -sa4, -q -s a4. */
    for (const char *p = arg + 1; *p; p++) {
      if (*p == 'q') {
        quiet = 1;
      } else if (*p == 'p') {
        pages_only = 1;
      } else if (*p == 'h') {
        print_help(stdout);
        return EXIT_OK;
      } else if (*p == 's') {
        const char *value;
        if (p[1]) {
          value = p + 1;
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return usage_error("option '%s' needs a sheet size", "-s");
        }
        sheet = sheet_by_name(value);
        if (!sheet) return usage_error("unknown sheet size '%s' (use auto, a4, letter or a3)", value);
        break;
      } else {
        char opt[3] = {'-', *p, '\0'};
        return usage_error("unknown option '%s'", opt);
      }
    }
  }

  if (pages_only) {
    if (nfiles == 0) return usage_error("%s", "missing INPUT.pdf");
    if (nfiles > 1) return usage_error("too many arguments for --pages: '%s'", files[1]);
    saddlix_init();
    int n = saddlix_page_count(files[0]);
    int rc = EXIT_OK;
    if (n < 0) {
      rc = library_error();
    } else {
      printf("%d\n", n);
      /* A script reading the count must not get silence on a full disk. */
      if (fflush(stdout) != 0) {
        fprintf(stderr, "%s: cannot write the page count\n", kProgram);
        rc = EXIT_FAILED;
      }
    }
    saddlix_cleanup();
    return rc;
  }

  if (nfiles == 0) return usage_error("%s", "missing INPUT.pdf and OUTPUT.pdf");
  if (nfiles == 1) return usage_error("%s", "missing OUTPUT.pdf");
  if (extra) return usage_error("too many arguments: '%s'", first_extra);

  const char *in = files[0], *out = files[1];
  if (protect_input && same_file(in, out)) {
    fprintf(stderr, "%s: refusing to write the booklet over the input %s\n", kProgram, in);
    return EXIT_FAILED;
  }

  saddlix_init();
  /* Only the summary needs the count, and it is taken first: afterwards the
     input may have been replaced by the booklet. */
  int n = quiet ? 0 : saddlix_page_count(in);
  int rc = EXIT_OK;
  if (n < 0 || !saddlix_create_sized(in, out, sheet->code)) {
    rc = library_error();
  } else if (!quiet) {
    long sheets = ((long)n + 3) / 4;
    const struct sheet *used = sheet->code >= 0 ? sheet : sheet_of_booklet(out);
    if (!used) used = sheet;
    fprintf(stderr, "%s: %d input page%s, %ld sheet%s, %ld output pages, %s%s%s%s, written to %s\n",
            kProgram, n, plural(n), sheets, plural(sheets), 2 * sheets, used->label,
            used->size ? " (" : "", used->size ? used->size : "", used->size ? ")" : "", out);
  }
  saddlix_cleanup();
  return rc;
}
