/*
 * saddlix: the command-line host of the library.
 *
 *   saddlix [options] INPUT.pdf OUTPUT.pdf    make a booklet
 *   saddlix --pages INPUT.pdf                 print the page count
 *   saddlix --test-sheet [options] OUTPUT.pdf write a duplex test sheet
 *   saddlix --plan[=json] [options] INPUT.pdf print the booklet's plan
 *
 * It uses the public C interface only, as any other host would, and writes
 * no file itself: the library replaces OUTPUT only once the new file is
 * complete, so a failed run never leaves a partial output behind. Every
 * booklet choice is an option of the library's options interface, passed
 * on as typed (--NAME VALUE or --NAME=VALUE), so the command and the
 * library share one vocabulary and one set of messages.
 *
 * Exit status: 0 success, 1 the booklet (or the page count) could not be
 * made, 2 the command line was wrong.
 */
/* POSIX: fileno, open_memstream and threads, whatever the C dialect. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "saddlix.h"

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

static const char kProgram[] = "saddlix";

/* Options handed to the library as they are; `fallback` is the command's
   default, which the summary leaves out (NULL: always shown when given). */
struct value_option {
  const char *name;
  const char *fallback;
};

static const struct value_option kValueOptions[] = {
    {"sheet", "auto"},    {"margin", "0"},     {"gutter", "0"},       {"creep", "0"},
    {"scale", "fit"},     {"binding", "left"}, {"duplex", "short"},   {"range", NULL},
    {"signature", "0"},   {"cover", "off"},    {"sides", "both"},     {"sheets", NULL},
    {"content", "kept"},  {"max-decode", NULL}, {"password", NULL},   {"threads", "auto"},
    {"back-offset", "0,0"}, {"back-scale", "1"},
    {"layout", "saddle"}, {"up", "1"}, {"stack", "nest"},
    {"box", "crop"},      {"bleed", "0"},      {"marks", "none"},
    {"objects", "auto"},
};
enum { kValueOptionCount = sizeof kValueOptions / sizeof kValueOptions[0] };

/* Named sheets, to label the summary with the size the library used. */
struct sheet_label {
  const char *label;
  double w, h;
};

static const struct sheet_label kSheetLabels[] = {
    {"A4", 841.89, 595.28},  {"Letter", 792, 612},   {"A3", 1190.55, 841.89},
    {"A5", 595.28, 419.53},  {"A6", 419.53, 297.64}, {"B4", 1000.63, 708.66},
    {"B5", 708.66, 498.90},  {"Legal", 1008, 612},   {"Tabloid", 1224, 792},
    {"Half-letter", 612, 396},
};
enum { kSheetLabelCount = sizeof kSheetLabels / sizeof kSheetLabels[0] };

static void print_help(FILE *to) {
  fprintf(to,
          "Usage: saddlix [options] INPUT.pdf [OUTPUT.pdf]\n"
          "       saddlix [options] [--output-dir DIR] INPUT.pdf...\n"
          "       saddlix --pages INPUT.pdf\n"
          "       saddlix --plan[=json] [options] INPUT.pdf\n"
          "       saddlix --test-sheet [--sheet S] [--duplex E] [--back-offset X,Y] OUTPUT.pdf\n"
          "\n"
          "Turns INPUT.pdf into a saddle-stitch booklet: landscape sheets with two\n"
          "pages on each side that read in order when printed on both sides,\n"
          "stacked, folded once and stapled. Blank halves pad the page count to a\n"
          "multiple of four.\n"
          "\n"
          "Paper and placement (lengths in pt, mm, cm or in: 5mm, 0.25in, 12):\n"
          "  -s, --sheet SIZE        auto (default), a3, a4, a5, a6, b4, b5, letter,\n"
          "                          legal, tabloid, half-letter, or WxH such as\n"
          "                          210x297mm (no unit: points, and under 1x1in\n"
          "                          is refused); auto takes Letter for a landscape or\n"
          "                          square first page and A4 otherwise\n"
          "      --margin LENGTH     keep pages this far from the sheet's edges\n"
          "      --gutter LENGTH     space between the two halves at the fold\n"
          "      --scale MODE        fit (default), shrink, none or a factor (0.9)\n"
          "      --binding SIDE      left (default) or right (right-to-left reading)\n"
          "      --duplex EDGE       short (default) or long: the edge the printer\n"
          "                          flips the sheet on\n"
          "      --creep LENGTH      move pages toward the fold, the most on the\n"
          "                          innermost sheet\n"
          "      --back-offset X,Y   move every back by X right and Y up (as the back\n"
          "                          shows), such as 0.5mm,-1mm: the correction of a\n"
          "                          printer that prints backs off their fronts\n"
          "      --back-scale F      scale every back about the sheet's centre by F\n"
          "                          (0.98 to 1.02), for paper that shrinks in the\n"
          "                          first pass\n"
          "\n");
  /* Two pieces: ISO C bounds the length of one string literal. */
  fprintf(to,
          "For the print shop:\n"
          "      --box BOX           the page box placed in each cell: crop\n"
          "                          (default), media, trim, bleed or art (trim,\n"
          "                          bleed and art fall back to the crop box)\n"
          "      --bleed LENGTH      with --box trim: print this far past the trim\n"
          "                          on the pages' outer edges (needs a margin as\n"
          "                          wide)\n"
          "      --marks LIST        none (default), all, or crop,fold,collation,slug:\n"
          "                          crop and fold marks, collation marks on the\n"
          "                          spines, a slug line naming file and sheet\n"
          "\n");
  /* In parts: C compilers need not take longer string literals. */
  fprintf(to,
          "Folding and cutting:\n"
          "      --layout FOLD       saddle (default: two pages a side, folded once\n"
          "                          and stapled), quarto (four a side, folded head\n"
          "                          then spine) or octavo (eight a side, folded\n"
          "                          three times); quarto and octavo sheets are sewn\n"
          "                          gatherings of their own unless --signature nests\n"
          "                          several\n"
          "      --up N              cut each press sheet into N rows (1 to 8), each\n"
          "                          a sheet of the layout\n"
          "      --stack HOW         nest (default: the cut piles go one inside the\n"
          "                          other as one booklet) or repeat (every row the\n"
          "                          same sheet: N booklets); needs --up\n"
          "\n"
          "Pages and sheets:\n"
          "      --range LIST        the pages in order, such as 1-10,blank,11-z\n"
          "                          (N, N-M, N-, z, blank); default every page\n"
          "      --signature N       sheets per signature (default 0: one booklet,\n"
          "                          or one sheet each for quarto and octavo)\n"
          "      --cover on|off      keep the last page on the back cover\n"
          "      --sides WHICH       both (default), front or back\n"
          "      --sheets A[-B]      only these (press) sheets, counted from 1\n"
          "\n"
          "Reading and writing:\n"
          "      --content MODE      kept (default: content streams as they are) or\n"
          "                          decoded\n"
          "      --objects MODE      auto (default: packed when INPUT.pdf has object\n"
          "                          streams or plain would be larger than it),\n"
          "                          packed (objects in compressed object\n"
          "                          streams, PDF 1.5) or plain (one object each,\n"
          "                          PDF 1.4)\n"
          "      --recover           impose the pages found in a damaged file, and\n"
          "                          a file cut short that lost objects its pages use\n"
          "      --dummy             a dummy to fold before the real run: every page a\n"
          "                          placeholder of its size with its number, the head,\n"
          "                          its side and sheet and the spine (blanks say so);\n"
          "                          only the pages' count and boxes are read\n"
          "      --max-decode SIZE   decoding allowed per run, such as 512M\n"
          "      --threads N         threads for the work done side by side: auto\n"
          "                          (default: the processors, at most 8) or 1 to 64\n"
          "      --password PW       password of an encrypted document\n"
          "      --password-file F   read the password from the first line of F\n"
          "\n"
          "Files (- is standard input as INPUT, standard output as OUTPUT; without\n"
          "OUTPUT, or with several inputs, each booklet is NAME-booklet.pdf beside\n"
          "its input):\n"
          "      --output-dir DIR    write each NAME-booklet.pdf into DIR\n"
          "      --force             replace an existing NAME-booklet.pdf\n"
          "\n"
          "Other:\n"
          "  -p, --pages             print the number of pages of INPUT.pdf and exit\n"
          "      --plan[=FORM]       print the plan of the booklet that the options make\n"
          "                          of INPUT.pdf, and write nothing: every cell of\n"
          "                          every side, with its page, place and rotation;\n"
          "                          FORM text (default) or json\n"
          "      --test-sheet        write a duplex test sheet to OUTPUT.pdf instead of a\n"
          "                          booklet: crosshairs and rulers at the same places\n"
          "                          of the paper on both sides, for the sheet, duplex\n"
          "                          edge and back correction given; print it on both\n"
          "                          sides and hold it against light\n"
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

/* The library's messages for a page tree it cannot read: the case that
   --recover is for. */
static int is_page_tree_failure(const char *msg) {
  static const char *const kPrefixes[] = {"catalog (obj ", "could not resolve the page tree",
                                          "page tree uses inline page dictionaries", "document has no pages"};
  for (size_t i = 0; i < sizeof kPrefixes / sizeof kPrefixes[0]; i++)
    if (strncmp(msg, kPrefixes[i], strlen(kPrefixes[i])) == 0) return 1;
  return 0;
}

static int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

static int equal_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (ascii_lower((unsigned char)*a) != ascii_lower((unsigned char)*b)) return 0;
  return *a == *b;
}

static const struct value_option *value_option_named(const char *name, size_t len) {
  for (int i = 0; i < kValueOptionCount; i++)
    if (strlen(kValueOptions[i].name) == len && strncmp(kValueOptions[i].name, name, len) == 0)
      return &kValueOptions[i];
  return NULL;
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

/* A count as a reader writes it: digits in groups of three ("1,412"). */
static void count_text(char *out, size_t cap, long n) {
  char digits[24];
  int len = snprintf(digits, sizeof digits, "%ld", n < 0 ? 0 : n);
  size_t k = 0;
  for (int i = 0; i < len && k + 2 < cap; i++) {
    if (i > 0 && (len - i) % 3 == 0) out[k++] = ',';
    out[k++] = digits[i];
  }
  out[k] = '\0';
}

/* What the objects lost from a file cut short mean for the print. */
static const char *missing_effect(int kinds) {
  if (kinds & SADDLIX_MISSING_FONTS) return "text may not print";
  if (kinds & SADDLIX_MISSING_IMAGES) return "images may not print";
  if (kinds & SADDLIX_MISSING_CONTENT) return "pages may print blank";
  return "parts may not print";
}

/* A point size as the summary shows it: two decimals, trailing zeros cut. */
static void points_text(char *out, size_t cap, double v) {
  snprintf(out, cap, "%.2f", v);
  char *dot = strchr(out, '.');
  if (!dot) return;
  char *end = out + strlen(out);
  while (end > dot + 1 && end[-1] == '0') *--end = '\0';
  if (end == dot + 1) *dot = '\0';
}

static const char *sheet_label(double w, double h) {
  for (int i = 0; i < kSheetLabelCount; i++) {
    double dw = kSheetLabels[i].w - w, dh = kSheetLabels[i].h - h;
    if (dw < 0.005 && dw > -0.005 && dh < 0.005 && dh > -0.005) return kSheetLabels[i].label;
  }
  return "custom";
}

/* The choices given on the command line that differ from its defaults, as
   ", name value" pieces for the summary; the password is never shown, nor
   the threads, which change nothing of the booklet. */
struct choice {
  const char *name;
  const char *value;
};
enum { kMaxChoices = 32 };

static void add_choice(struct choice *list, int *n, const char *name, const char *value) {
  for (int i = 0; i < *n; i++) {
    if (strcmp(list[i].name, name) == 0) {
      list[i].value = value; /* the last one given wins, as in the library */
      return;
    }
  }
  if (*n < kMaxChoices) {
    list[*n].name = name;
    list[*n].value = value;
    (*n)++;
  }
}

/* Reads the first line of path into a fresh string (without the newline);
   NULL with errno set when the file cannot be read (a directory among
   them: reading one fails, it is no empty password). */
static char *read_password_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EISDIR;
    return NULL;
  }
  size_t cap = 256, len = 0;
  char *pw = malloc(cap);
  int c;
  while (pw && (c = getc(f)) != EOF && c != '\n') {
    if (len + 1 == cap) {
      char *bigger = malloc(cap * 2);
      if (bigger) memcpy(bigger, pw, len);
      memset(pw, 0, cap);
      free(pw);
      pw = bigger;
      cap *= 2;
      if (!pw) break;
    }
    pw[len++] = (char)c;
  }
  int failed = ferror(f);
  int err = errno;
  fclose(f);
  if (!pw) {
    errno = ENOMEM;
    return NULL;
  }
  if (failed) {
    memset(pw, 0, cap);
    free(pw);
    errno = err ? err : EIO;
    return NULL;
  }
  if (len > 0 && pw[len - 1] == '\r') len--;
  pw[len] = '\0';
  return pw;
}

static void wipe_free(char *s) {
  if (!s) return;
  volatile char *p = s;
  while (*p) *p++ = 0;
  free(s);
}

/* A failed booklet call (or plan): a bad value given on the command line is
   a usage error even when only the sheet shows it (margins that leave no
   room); a page tree the library cannot read points to --recover. */
static int booklet_error(int recover) {
  static const char kBadValue[] = "bad value for option ";
  const char *msg = saddlix_last_error();
  if (strncmp(msg, kBadValue, sizeof kBadValue - 1) == 0) return usage_error("%s", msg);
  if (!recover && is_page_tree_failure(msg)) {
    fprintf(stderr, "%s: %s (--recover imposes the pages found by scanning the file)\n", kProgram, msg);
    return EXIT_FAILED;
  }
  return library_error();
}

/* The plan on stdout, as text or JSON. */
static int print_plan(saddlix_options *opts, const char *in, int json, int recover) {
  char *text = NULL;
  int ok = json ? saddlix_plan_json(in, opts, &text) : saddlix_plan_text(in, opts, &text);
  if (!ok) return booklet_error(recover);
  fputs(text, stdout);
  free(text);
  /* A script reading the plan must not get a part of it on a full disk. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "%s: cannot write the plan\n", kProgram);
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

/* The test sheet and its summary: the paper, and of the choices given
   those that it shows (the duplex edge and the back correction). */
static int write_test_sheet(saddlix_options *opts, const char *out, const struct choice *choices, int nchoices,
                            int quiet) {
  saddlix_report report;
  memset(&report, 0, sizeof report);
  report.size = sizeof report;
  if (!saddlix_test_sheet(out, opts, &report)) return library_error();
  if (quiet) return EXIT_OK;
  char w[32], h[32];
  points_text(w, sizeof w, report.sheet_width);
  points_text(h, sizeof h, report.sheet_height);
  fprintf(stderr, "%s: duplex test sheet, 1 sheet, 2 output pages, %s (%s x %s pt)", kProgram,
          sheet_label(report.sheet_width, report.sheet_height), w, h);
  for (int k = 0; k < nchoices; k++)
    if (strcmp(choices[k].name, "duplex") == 0 || strncmp(choices[k].name, "back-", 5) == 0)
      fprintf(stderr, ", %s %s", choices[k].name, choices[k].value);
  fprintf(stderr, ", written to %s\n", out);
  return EXIT_OK;
}

/* The summary of a booklet made, without its program prefix and newline:
   "10 input pages, 3 sheets, ..., written to OUT". */
static void print_summary(FILE *to, const saddlix_report *report, const struct choice *choices, int nchoices,
                          int dummy, const char *out) {
  char w[32], h[32];
  points_text(w, sizeof w, report->sheet_width);
  points_text(h, sizeof h, report->sheet_height);
  long sheets = report->sheets, outputs = report->output_pages;
  fprintf(to, "%d input page%s", report->input_pages, plural(report->input_pages));
  if (report->recovered_pages > 0 || report->missing_objects > 0) {
    fputs(" (", to);
    if (report->recovered_pages > 0)
      fprintf(to, "%d recovered%s", report->recovered_pages, report->missing_objects > 0 ? ", " : "");
    if (report->missing_objects > 0) {
      char count[32];
      count_text(count, sizeof count, report->missing_objects);
      fprintf(to, "%s missing object%s: %s", count, plural(report->missing_objects),
              missing_effect(report->missing_kinds));
    }
    fputs(")", to);
  }
  if (report->selected_pages != report->input_pages)
    fprintf(to, ", %d selected", report->selected_pages);
  /* A signature choice is told by what it made, so it is not repeated
     among the choices below. */
  int signature_given = 0;
  for (int k = 0; k < nchoices; k++)
    if (strcmp(choices[k].name, "signature") == 0) signature_given = 1;
  if (signature_given || report->signatures > 1)
    fprintf(to, ", %d signature%s of %d sheet%s", report->signatures, plural(report->signatures),
            report->signature_sheets, plural(report->signature_sheets));
  if (dummy) fputs(", dummy", to);
  fprintf(to, ", %ld sheet%s", sheets, plural(sheets));
  if (report->up > 1)
    fprintf(to, " on %d press sheet%s", report->press_sheets, plural(report->press_sheets));
  fprintf(to, ", %ld output page%s, %s (%s x %s pt)", outputs, outputs == 1 ? "" : "s",
          sheet_label(report->sheet_width, report->sheet_height), w, h);
  /* Any other fold than the one of a plain booklet is told by how to
     finish it, so the layout, up and stack choices are not repeated. */
  if (strcmp(report->layout, "saddle") != 0 || report->up > 1) {
    int up = report->up > 0 ? report->up : 1;
    int per_sheet = 2 * report->cells_per_side / up;
    fprintf(to, ", %s: %d pages a sheet, %d cells a side; %s", report->layout, per_sheet,
            report->cells_per_side, report->finish);
    if (up > 1 && report->stack_repeat)
      fprintf(to, "; cut each press sheet into %d rows: %d booklets alike", up, up);
    else if (up > 1)
      fprintf(to, "; cut each press sheet into %d rows and put each row's pile inside the one above", up);
    fprintf(to, "; duplex %s suits this sheet", report->portrait ? "long" : "short");
  }
  /* Content cut off at a cell's edge is a choice a user makes before
     printing, not after. */
  if (report->clipped_pages > 0)
    fprintf(to, ", %d page%s clipped, up to %.1f mm", report->clipped_pages, plural(report->clipped_pages),
            report->clipped_most * 25.4 / 72);
  for (int k = 0; k < nchoices; k++)
    if (strcmp(choices[k].name, "sheet") != 0 && strcmp(choices[k].name, "signature") != 0 &&
        strcmp(choices[k].name, "layout") != 0 && strcmp(choices[k].name, "up") != 0 &&
        strcmp(choices[k].name, "stack") != 0)
      fprintf(to, ", %s %s", choices[k].name, choices[k].value);
  fprintf(to, ", written to %s", out);
}

/* "-" stands for standard input as INPUT and standard output as OUTPUT;
   the library reads and writes paths, and these two are paths too. */
static int is_dash(const char *path) { return strcmp(path, "-") == 0; }

/* NAME-booklet.pdf for the input NAME.pdf (any letter case of .pdf, or no
   such ending): beside the input, or in dir when given. A fresh string. */
static char *booklet_name(const char *in, const char *dir) {
  const char *slash = strrchr(in, '/');
  const char *base = slash ? slash + 1 : in;
  size_t stem = strlen(base);
  if (stem > 4 && equal_ignoring_case(base + stem - 4, ".pdf")) stem -= 4;
  const char *head = dir ? dir : in;
  size_t head_len = dir ? strlen(dir) : (size_t)(base - in);
  int sep = dir && head_len > 0 && dir[head_len - 1] != '/';
  char *name = malloc(head_len + sep + stem + sizeof "-booklet.pdf");
  if (!name) return NULL;
  memcpy(name, head, head_len);
  if (sep) name[head_len] = '/';
  memcpy(name + head_len + sep, base, stem);
  memcpy(name + head_len + sep + stem, "-booklet.pdf", sizeof "-booklet.pdf");
  return name;
}

static int exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

/* Several inputs in one run: each booklet made on one of a few threads,
   one line each as it finishes, and a closing count. */
struct job {
  const char *in;
  char *out;
  const char *same_as; /* an earlier input whose booklet has the same name */
};

struct batch {
  struct job *jobs;
  int count, next, made, failed;
  pthread_mutex_t lock;
  const saddlix_options *opts;
  const struct choice *choices;
  int nchoices, dummy, quiet, force;
};

enum { kMaxBatchThreads = 4 };

static void run_job(struct batch *b, const struct job *j) {
  char *line = NULL;
  size_t len = 0;
  FILE *f = open_memstream(&line, &len);
  int ok = 0;
  if (!f) {
    pthread_mutex_lock(&b->lock);
    fprintf(stderr, "%s: %s: out of memory\n", kProgram, j->in);
    b->failed++;
    pthread_mutex_unlock(&b->lock);
    return;
  }
  if (!j->out) {
    fprintf(f, "%s: %s: out of memory", kProgram, j->in);
  } else if (j->same_as) {
    fprintf(f, "%s: %s: its booklet %s would replace the one of %s", kProgram, j->in, j->out, j->same_as);
  } else if (!b->force && exists(j->out)) {
    fprintf(f, "%s: %s: %s exists: --force replaces it", kProgram, j->in, j->out);
  } else {
    saddlix_report report;
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    ok = saddlix_create_report(j->in, j->out, b->opts, &report);
    if (!ok) {
      const char *msg = saddlix_last_error();
      fprintf(f, "%s: %s: %s", kProgram, j->in, msg[0] ? msg : "failed without a message");
    } else if (!b->quiet) {
      fprintf(f, "%s: %s: ", kProgram, j->in);
      print_summary(f, &report, b->choices, b->nchoices, b->dummy, j->out);
    }
  }
  fclose(f);
  pthread_mutex_lock(&b->lock);
  if (line && len > 0) fprintf(stderr, "%s\n", line);
  if (ok)
    b->made++;
  else
    b->failed++;
  pthread_mutex_unlock(&b->lock);
  free(line);
}

static void *batch_worker(void *arg) {
  struct batch *b = arg;
  for (;;) {
    pthread_mutex_lock(&b->lock);
    int i = b->next < b->count ? b->next++ : -1;
    pthread_mutex_unlock(&b->lock);
    if (i < 0) return NULL;
    run_job(b, &b->jobs[i]);
  }
}

static int make_many(const char *const *inputs, int n, const char *dir, struct batch *b) {
  b->jobs = calloc((size_t)n, sizeof *b->jobs);
  if (!b->jobs) {
    fprintf(stderr, "%s: out of memory\n", kProgram);
    return EXIT_FAILED;
  }
  for (int i = 0; i < n; i++) {
    b->jobs[i].in = inputs[i];
    b->jobs[i].out = booklet_name(inputs[i], dir);
    for (int k = 0; k < i && b->jobs[i].out; k++)
      if (b->jobs[k].out && strcmp(b->jobs[k].out, b->jobs[i].out) == 0) {
        b->jobs[i].same_as = inputs[k];
        break;
      }
  }
  b->count = n;
  pthread_mutex_init(&b->lock, NULL);
  pthread_t threads[kMaxBatchThreads];
  int started = 0;
  /* The library is thread-safe; a thread that cannot be started (or a
     platform without threads) leaves its share to this one. */
  while (started < kMaxBatchThreads && started < n - 1 &&
         pthread_create(&threads[started], NULL, batch_worker, b) == 0)
    started++;
  batch_worker(b);
  for (int i = 0; i < started; i++) pthread_join(threads[i], NULL);
  pthread_mutex_destroy(&b->lock);
  if (!b->quiet || b->failed > 0)
    fprintf(stderr, "%s: %d booklet%s, %d failed\n", kProgram, b->made, plural(b->made), b->failed);
  for (int i = 0; i < n; i++) free(b->jobs[i].out);
  free(b->jobs);
  return b->failed > 0 ? EXIT_FAILED : EXIT_OK;
}

int main(int argc, char **argv) {
  int quiet = 0, pages_only = 0, protect_input = 0, recover = 0, test_sheet = 0;
  int plan = 0; /* 1 text, 2 json */
  int dummy = 0;
  /* The operands, gathered at the front of argv itself: each one's slot
     has been read by the time it is overwritten. */
  const char **files = (const char **)argv;
  int nfiles = 0;
  int force = 0;
  const char *output_dir = NULL;
  const char *password_file = NULL;
  int options_done = 0;
  struct choice choices[kMaxChoices];
  int nchoices = 0;

#if defined(__GLIBC__)
  /* A booklet's memory grows in many steps, on several threads at once;
     taken from the system 16 MiB at a time (and kept when freed), the
     heap grows a few times instead of hundreds, each of which holds up
     the threads touching their fresh pages. Untouched, the extra costs
     no memory: the peak stays within half a megabyte. */
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  saddlix_init();
  saddlix_options *opts = saddlix_options_new();
  if (!opts) return library_error();
  /* The command keeps content streams as they are unless told otherwise:
     the booklet stays the size of its source. */
  saddlix_options_set(opts, "content", "kept");
  /* ... and lets the library share its work out on a few threads. */
  saddlix_options_set(opts, "threads", "auto");
  /* A source that packs its objects gets a booklet that packs them too. */
  saddlix_options_set(opts, "objects", "auto");

  int rc = EXIT_OK;
  for (int i = 1; i < argc && rc == EXIT_OK; i++) {
    const char *arg = argv[i];
    if (options_done || arg[0] != '-' || arg[1] == '\0') {
      /* A lone "-" is standard input or output (see is_dash). */
      files[nfiles++] = arg;
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      options_done = 1;
      continue;
    }
    const char *name = NULL, *value = NULL;
    if (arg[1] == '-') {
      const char *eq = strchr(arg + 2, '=');
      size_t len = eq ? (size_t)(eq - (arg + 2)) : strlen(arg + 2);
      const struct value_option *vo = value_option_named(arg + 2, len);
      if (len == 4 && strncmp(arg + 2, "plan", 4) == 0) {
        if (!eq || strcmp(eq + 1, "text") == 0) {
          plan = 1;
        } else if (strcmp(eq + 1, "json") == 0) {
          plan = 2;
        } else {
          rc = usage_error("bad value for --plan: '%s' (expected text or json)", eq + 1);
          break;
        }
        continue;
      }
      if (vo || (len == 13 && strncmp(arg + 2, "password-file", 13) == 0) ||
          (len == 10 && strncmp(arg + 2, "output-dir", 10) == 0)) {
        name = vo ? vo->name : arg[2] == 'p' ? "password-file" : "output-dir";
        if (eq) {
          value = eq + 1;
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          static char needs[64];
          snprintf(needs, sizeof needs, "--%s", name);
          rc = usage_error("option '%s' needs a value", needs);
          break;
        }
      } else if (eq) {
        char head[64];
        snprintf(head, sizeof head, "%.*s", (int)len, arg + 2);
        int known = strcmp(head, "pages") == 0 || strcmp(head, "quiet") == 0 ||
                    strcmp(head, "no-overwrite-input") == 0 || strcmp(head, "help") == 0 ||
                    strcmp(head, "version") == 0 || strcmp(head, "recover") == 0 ||
                    strcmp(head, "test-sheet") == 0 || strcmp(head, "dummy") == 0 ||
                    strcmp(head, "force") == 0;
        rc = usage_error(known ? "option '%s' takes no value" : "unknown option '%s'", arg);
        break;
      } else if (strcmp(arg + 2, "pages") == 0) {
        pages_only = 1;
        continue;
      } else if (strcmp(arg + 2, "quiet") == 0) {
        quiet = 1;
        continue;
      } else if (strcmp(arg + 2, "no-overwrite-input") == 0) {
        protect_input = 1;
        continue;
      } else if (strcmp(arg + 2, "recover") == 0) {
        recover = 1;
        continue;
      } else if (strcmp(arg + 2, "force") == 0) {
        force = 1;
        continue;
      } else if (strcmp(arg + 2, "dummy") == 0) {
        dummy = 1;
        continue;
      } else if (strcmp(arg + 2, "test-sheet") == 0) {
        test_sheet = 1;
        continue;
      } else if (strcmp(arg + 2, "help") == 0) {
        print_help(stdout);
        saddlix_options_free(opts);
        return EXIT_OK;
      } else if (strcmp(arg + 2, "version") == 0) {
        printf("%s %s\n", kProgram, SADDLIX_VERSION_STRING);
        saddlix_options_free(opts);
        return EXIT_OK;
      } else {
        rc = usage_error("unknown option '%s'", arg);
        break;
      }
    } else {
      /* Short options, which may be bundled: -qp, -sa4, -q -s a4. */
      for (const char *p = arg + 1; *p; p++) {
        if (*p == 'q') {
          quiet = 1;
        } else if (*p == 'p') {
          pages_only = 1;
        } else if (*p == 'h') {
          print_help(stdout);
          saddlix_options_free(opts);
          return EXIT_OK;
        } else if (*p == 's') {
          name = "sheet";
          if (p[1]) {
            value = p + 1;
          } else if (i + 1 < argc) {
            value = argv[++i];
          } else {
            rc = usage_error("option '%s' needs a value", "-s");
          }
          break;
        } else {
          char opt[3] = {'-', *p, '\0'};
          rc = usage_error("unknown option '%s'", opt);
          break;
        }
      }
      if (rc != EXIT_OK || !name) continue;
    }
    if (strcmp(name, "password-file") == 0) {
      password_file = value;
      continue;
    }
    if (strcmp(name, "output-dir") == 0) {
      output_dir = value;
      continue;
    }
    if (!saddlix_options_set(opts, name, value)) {
      rc = usage_error("%s", saddlix_last_error());
      break;
    }
    const struct value_option *vo = value_option_named(name, strlen(name));
    if (strcmp(name, "password") != 0 && strcmp(name, "threads") != 0 &&
        !(vo->fallback && equal_ignoring_case(value, vo->fallback)))
      add_choice(choices, &nchoices, name, value);
    else if (vo->fallback && equal_ignoring_case(value, vo->fallback))
      for (int k = 0; k < nchoices; k++)
        if (strcmp(choices[k].name, name) == 0) choices[k] = choices[--nchoices];
  }
  if (rc != EXIT_OK) {
    saddlix_options_free(opts);
    return rc;
  }
  if (recover) saddlix_options_set(opts, "recover", "on");
  if (dummy) saddlix_options_set(opts, "dummy", "on");

  if (plan && (pages_only || test_sheet)) {
    saddlix_options_free(opts);
    return usage_error("%s", pages_only ? "--plan and --pages cannot be combined"
                                        : "--plan and --test-sheet cannot be combined");
  }
  if (test_sheet) {
    if (pages_only) {
      saddlix_options_free(opts);
      return usage_error("%s", "--test-sheet and --pages cannot be combined");
    }
    if (nfiles != 1) {
      saddlix_options_free(opts);
      if (nfiles == 0) return usage_error("%s", "missing OUTPUT.pdf");
      return usage_error("too many arguments for --test-sheet: '%s'", files[1]);
    }
    rc = write_test_sheet(opts, is_dash(files[0]) ? "/dev/stdout" : files[0], choices, nchoices, quiet);
    saddlix_options_free(opts);
    saddlix_cleanup();
    return rc;
  }

  if (plan && nfiles != 1) {
    saddlix_options_free(opts);
    if (nfiles == 0) return usage_error("%s", "missing INPUT.pdf");
    return usage_error("too many arguments for --plan: '%s'", files[1]);
  }

  if (pages_only && (nfiles != 1)) {
    saddlix_options_free(opts);
    if (nfiles == 0) return usage_error("%s", "missing INPUT.pdf");
    return usage_error("too many arguments for --pages: '%s'", files[1]);
  }
  /* One input and one output as ever; one input alone makes
     NAME-booklet.pdf beside it; more inputs, or --output-dir, make one
     booklet of each. */
  const int many = !pages_only && !plan && (output_dir || nfiles > 2);
  if (!pages_only && !plan) {
    const char *problem = NULL;
    if (nfiles == 0)
      problem = "missing INPUT.pdf";
    else if (nfiles == 1 && !output_dir && is_dash(files[0]))
      problem = "missing OUTPUT.pdf (standard input has no name to make one from)";
    for (int k = 0; many && k < nfiles && !problem; k++)
      if (is_dash(files[k])) problem = "standard input cannot be one of several inputs";
    if (problem) {
      saddlix_options_free(opts);
      return usage_error("%s", problem);
    }
  }

  if (password_file) {
    char *pw = read_password_file(password_file);
    if (!pw) {
      fprintf(stderr, "%s: cannot read password file %s: %s\n", kProgram, password_file, strerror(errno));
      saddlix_options_free(opts);
      return EXIT_FAILED;
    }
    saddlix_options_set(opts, "password", pw);
    wipe_free(pw);
  }

  if (pages_only) {
    /* Counted as the booklet would read the file: with its password, and
       the pages of a damaged tree with --recover. */
    int n = saddlix_page_count_with(is_dash(files[0]) ? "/dev/stdin" : files[0], opts);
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
    saddlix_options_free(opts);
    saddlix_cleanup();
    return rc;
  }

  if (plan) {
    rc = print_plan(opts, is_dash(files[0]) ? "/dev/stdin" : files[0], plan == 2, recover);
    saddlix_options_free(opts);
    saddlix_cleanup();
    return rc;
  }

  if (many) {
    struct batch b;
    memset(&b, 0, sizeof b);
    b.opts = opts;
    b.choices = choices;
    b.nchoices = nchoices;
    b.dummy = dummy;
    b.quiet = quiet;
    b.force = force;
    rc = make_many(files, nfiles, output_dir, &b);
    saddlix_options_free(opts);
    saddlix_cleanup();
    return rc;
  }

  const char *in = is_dash(files[0]) ? "/dev/stdin" : files[0];
  char *made_name = NULL;
  const char *out, *shown;
  if (nfiles == 2) {
    out = is_dash(files[1]) ? "/dev/stdout" : files[1];
    shown = is_dash(files[1]) ? "standard output" : out;
  } else {
    /* A name of our making never replaces a file unless asked to. */
    made_name = booklet_name(files[0], NULL);
    if (!made_name) {
      saddlix_options_free(opts);
      fprintf(stderr, "%s: out of memory\n", kProgram);
      return EXIT_FAILED;
    }
    out = shown = made_name;
    if (!force && exists(out)) {
      fprintf(stderr, "%s: %s exists: --force replaces it\n", kProgram, out);
      free(made_name);
      saddlix_options_free(opts);
      return EXIT_FAILED;
    }
  }
  if (protect_input && same_file(in, out)) {
    fprintf(stderr, "%s: refusing to write the booklet over the input %s\n", kProgram, in);
    free(made_name);
    saddlix_options_free(opts);
    return EXIT_FAILED;
  }

  saddlix_report report;
  memset(&report, 0, sizeof report);
  report.size = sizeof report;
  if (!saddlix_create_report(in, out, opts, &report)) {
    rc = booklet_error(recover);
  } else if (!quiet) {
    fprintf(stderr, "%s: ", kProgram);
    print_summary(stderr, &report, choices, nchoices, dummy, shown);
    fputc('\n', stderr);
  }
  free(made_name);
  saddlix_options_free(opts);
  saddlix_cleanup();
  return rc;
}
