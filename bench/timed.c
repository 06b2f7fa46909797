/* Runs one command and records what it cost as a whole process:
 *
 *   timed RESULT COMMAND [ARG...]
 *
 * writes "STATUS WALL_S CPU_S PEAK_RSS_KB" to the file RESULT: the exit
 * status (128 + signal when killed), the wall time from a monotonic clock
 * around fork and wait, user + system CPU time and the peak resident set
 * size of the command and the children it waited for, as the kernel
 * accounts them at microsecond resolution.
 *
 * The same figures as /usr/bin/time, which rounds to hundredths of a second.
 * A small C launcher matters for the memory figure too: the kernel carries
 * the resident size a process had before exec into its peak, so a command
 * started by a large process (a Python driver) would inherit that
 * process's size as its floor.
 *
 * Build: cc -O2 timed.c -o timed
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: timed RESULT COMMAND [ARG...]\n");
    return 2;
  }
  FILE *res = fopen(argv[1], "w");
  if (!res) {
    perror("timed: result file");
    return 2;
  }
  double t0 = now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("timed: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror("timed: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      perror("timed: wait4");
      return 2;
    }
  }
  double wall = now() - t0;
  double cpu = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6 +
               (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(res, "%d %.6f %.6f %ld\n", code, wall, cpu, ru.ru_maxrss);
  fclose(res);
  return code;
}
