/* A C host: the public header compiles as C99 and the shared library links. */
#include <stdio.h>
#include <string.h>

#include "saddlix.h"

/* Failed checks so far; main turns a nonzero count into exit status 1. */
static int failures = 0;

/* Records a failure and goes on, so one run reports each check that failed instead of stopping at
   the first. */
static void check(int cond, const char *what) {
  if (!cond) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

int main(void) {
  /* Asked before saddlix_init, so the text has to be readable without any set-up. */
  const char *e = saddlix_last_error();
  check(e != NULL && e[0] == '\0', "empty text at start");
  check(saddlix_init() == 1, "init returns 1");
  check(saddlix_create(NULL, "out.pdf") == 0, "create with null input fails");
  check(strcmp(saddlix_last_error(), "NULL path argument") == 0, "null path message");
  check(saddlix_page_count(NULL) == -1, "page count with null path fails");
  check(saddlix_create_sized("in.pdf", NULL, 0) == 0, "null output fails");
  check(saddlix_test_sheet(NULL, NULL, NULL) == 0, "test sheet with null path fails");
  check(strcmp(saddlix_last_error(), "NULL path argument") == 0, "test sheet's null path message");
  {
    saddlix_report r;
    /* Zeroes the record's size along with the rest. The path is not null here, so the refusal
       cannot be the null path failure tested above. */
    memset(&r, 0, sizeof r);
    check(saddlix_test_sheet("unused.pdf", NULL, &r) == 0, "test sheet refuses a report without its size");
  }
  saddlix_cleanup();
  check(saddlix_last_error()[0] == '\0', "cleanup empties the text");
  check(strlen(SADDLIX_VERSION_STRING) > 0, "version macro");
  if (failures == 0) printf("c api: all checks passed\n");
  return failures ? 1 : 0;
}
