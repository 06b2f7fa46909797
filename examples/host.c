/*
 * host.c: the smallest useful program built on saddlix.
 *
 *   host INPUT.pdf OUTPUT.pdf [SHEET]
 *
 * SHEET is the library's sheet size code: 0 A4, 1 Letter, 2 A3; without it
 * the library chooses. Build it against an installed saddlix with
 *
 *   cc host.c $(pkg-config --cflags --libs saddlix) -o host
 *
 * or with CMake: find_package(saddlix) and link saddlix::saddlix.
 */
#include <stdio.h>
#include <stdlib.h>

#include <saddlix.h>

/* Every failing call leaves its reason in saddlix_last_error(). */
static int fail(const char *what) {
  fprintf(stderr, "host: %s: %s\n", what, saddlix_last_error());
  saddlix_cleanup();
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: host INPUT.pdf OUTPUT.pdf [0|1|2]\n");
    return 2;
  }
  const char *in = argv[1], *out = argv[2];

  saddlix_init(); /* optional: starts with an empty error text */

  int pages = saddlix_page_count(in);
  if (pages < 0) return fail("cannot count the pages");

  int ok;
  if (argc == 4) {
    char *end;
    long sheet = strtol(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || sheet < 0 || sheet > 2) {
      fprintf(stderr, "host: the sheet is 0 (A4), 1 (Letter) or 2 (A3)\n");
      return 2;
    }
    ok = saddlix_create_sized(in, out, (int)sheet);
  } else {
    ok = saddlix_create(in, out);
  }
  if (!ok) return fail("cannot make the booklet");

  int sides = saddlix_page_count(out);
  if (sides < 0) return fail("cannot read the booklet");

  printf("%s: %d pages -> %s: %d pages on %d sheets (saddlix %s)\n", in, pages, out, sides,
         sides / 2, SADDLIX_VERSION_STRING);
  saddlix_cleanup(); /* optional: the library keeps nothing but that text */
  return 0;
}
