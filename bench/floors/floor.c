/* Physical floors for the booklet benchmark: the least work any tool that
 * makes a booklet of a PDF must do, measured as a whole process like the
 * tools themselves.
 *
 *   floor read IN                  read the whole file into memory
 *   floor inflate IN               read it and inflate every Flate stream
 *   floor content IN OUT SIZE      read it, inflate the object streams and
 *                                  the page content streams, and write SIZE
 *                                  bytes (the booklet's size) to OUT with
 *                                  one write, the decoded content in them
 *
 * A deliberately small scanner: a stream is found by its keyword after
 * ">>", its object number by the "obj" header before it, its length by a
 * direct /Length (else by "endstream"). Content streams are the objects
 * named by /Contents references in any dictionary, top level or inside an
 * object stream. Good enough for the benchmark inputs; not a PDF reader.
 *
 * Build: cc -O2 floor.c -lz -o floor
 */
#define _GNU_SOURCE /* memmem */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

typedef struct {
  long num;
  const unsigned char *data;
  size_t len;
  int flate;
  int a85; /* ASCII85 before Flate, as reportlab writes by default */
  int objstm;
} stream_rec;

static unsigned char *file_data;
static size_t file_len;
static stream_rec *streams;
static size_t nstreams, capstreams;
static unsigned char *wanted; /* one byte per object number */
static size_t wanted_len;
static unsigned char *scratch;
static size_t scratch_cap;
static size_t inflated_total;

static void die(const char *what) {
  fprintf(stderr, "floor: %s\n", what);
  exit(1);
}

static void *xrealloc(void *p, size_t n) {
  void *q = realloc(p, n);
  if (!q) die("out of memory");
  return q;
}

static int is_ws(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
static int is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

static void read_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) die("cannot open input");
  if (fseek(f, 0, SEEK_END) != 0) die("cannot seek");
  long n = ftell(f);
  if (n < 0) die("cannot tell");
  rewind(f);
  file_len = (size_t)n;
  file_data = xrealloc(NULL, file_len + 1);
  if (fread(file_data, 1, file_len, f) != file_len) die("short read");
  fclose(f);
}

static const unsigned char *find(const unsigned char *from, const unsigned char *end, const char *kw) {
  size_t k = strlen(kw);
  if (from >= end || (size_t)(end - from) < k) return NULL;
  return memmem(from, (size_t)(end - from), kw, k);
}

/* Reads "N" at p (after white space); returns -1 when there is none. */
static long read_num(const unsigned char **pp, const unsigned char *end) {
  const unsigned char *p = *pp;
  while (p < end && is_ws(*p)) p++;
  if (p >= end || !is_digit(*p)) return -1;
  long v = 0;
  while (p < end && is_digit(*p) && v < 100000000) v = v * 10 + (*p++ - '0');
  *pp = p;
  return v;
}

/* Reads "N G R" at p; returns N or -1. */
static long read_ref(const unsigned char **pp, const unsigned char *end) {
  const unsigned char *p = *pp;
  long n = read_num(&p, end);
  if (n < 0 || read_num(&p, end) < 0) return -1;
  while (p < end && is_ws(*p)) p++;
  if (p >= end || *p != 'R') return -1;
  *pp = p + 1;
  return n;
}

static void want(long num) {
  if (num < 0) return;
  if ((size_t)num >= wanted_len) {
    size_t n = wanted_len ? wanted_len : 1024;
    while (n <= (size_t)num) n *= 2;
    wanted = xrealloc(wanted, n);
    memset(wanted + wanted_len, 0, n - wanted_len);
    wanted_len = n;
  }
  wanted[num] = 1;
}

/* Marks the objects of every "/Contents ref" and "/Contents [refs]". */
static void mark_contents(const unsigned char *p, const unsigned char *end) {
  while ((p = find(p, end, "/Contents")) != NULL) {
    p += 9;
    const unsigned char *q = p;
    while (q < end && is_ws(*q)) q++;
    if (q < end && *q == '[') {
      q++;
      long n;
      while ((n = read_ref(&q, end)) >= 0) want(n);
    } else {
      want(read_ref(&q, end));
    }
  }
}

/* Finds every stream, its object number, filter and data. */
static void scan_streams(void) {
  const unsigned char *end = file_data + file_len;
  const unsigned char *p = file_data;
  while ((p = find(p, end, "stream")) != NULL) {
    const unsigned char *kw = p;
    p += 6;
    const unsigned char *b = kw;
    while (b > file_data && is_ws(b[-1])) b--;
    if (b - file_data < 2 || b[-1] != '>' || b[-2] != '>') continue;
    if (p < end && *p == '\r') p++;
    if (p < end && *p == '\n') p++;
    else if (p[-1] != '\r') continue;
    /* The object header before the dictionary. */
    const unsigned char *lo = kw - file_data > 65536 ? kw - 65536 : file_data;
    const unsigned char *h = NULL;
    for (const unsigned char *s = kw - 3; s >= lo; s--)
      if (s[0] == 'o' && s[1] == 'b' && s[2] == 'j') { h = s; break; }
    if (!h) continue;
    const unsigned char *d = h;
    while (d > file_data && is_ws(d[-1])) d--;
    while (d > file_data && is_digit(d[-1])) d--; /* generation */
    while (d > file_data && is_ws(d[-1])) d--;
    const unsigned char *numend = d;
    while (d > file_data && is_digit(d[-1])) d--;
    if (d == numend) continue;
    long num = read_num(&d, numend);
    const unsigned char *dict = h + 3, *dict_end = kw;
    size_t len = 0;
    const unsigned char *l = find(dict, dict_end, "/Length");
    long direct = -1;
    if (l) {
      const unsigned char *q = l + 7;
      const unsigned char *r = q;
      if (read_ref(&r, dict_end) < 0) direct = read_num(&q, dict_end);
    }
    if (direct >= 0 && (size_t)direct <= (size_t)(end - p)) {
      len = (size_t)direct;
    } else {
      const unsigned char *e = find(p, end, "endstream");
      if (!e) break;
      len = (size_t)(e - p);
    }
    if (nstreams == capstreams) {
      capstreams = capstreams ? capstreams * 2 : 1024;
      streams = xrealloc(streams, capstreams * sizeof *streams);
    }
    stream_rec *s = &streams[nstreams++];
    s->num = num;
    s->data = p;
    s->len = len;
    s->flate = find(dict, dict_end, "/FlateDecode") != NULL;
    s->a85 = find(dict, dict_end, "/ASCII85Decode") != NULL;
    s->objstm = find(dict, dict_end, "/ObjStm") != NULL;
    p += len;
  }
}

/* ASCII85 into a85_buf; returns the decoded size. */
static unsigned char *a85_buf;
static size_t a85_cap;
static size_t a85_decode(const unsigned char *p, size_t n) {
  if (a85_cap < n) {
    a85_cap = n;
    a85_buf = xrealloc(a85_buf, a85_cap);
  }
  size_t out = 0;
  uint32_t v = 0;
  int k = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    if (c == '~') break;
    if (c == 'z' && k == 0) {
      memset(a85_buf + out, 0, 4);
      out += 4;
      continue;
    }
    if (c < '!' || c > 'u') continue;
    v = v * 85 + (uint32_t)(c - '!');
    if (++k == 5) {
      a85_buf[out++] = (unsigned char)(v >> 24);
      a85_buf[out++] = (unsigned char)(v >> 16);
      a85_buf[out++] = (unsigned char)(v >> 8);
      a85_buf[out++] = (unsigned char)v;
      v = 0;
      k = 0;
    }
  }
  if (k > 1) {
    for (int j = k; j < 5; j++) v = v * 85 + 84;
    for (int j = 0; j < k - 1; j++) a85_buf[out++] = (unsigned char)(v >> (24 - 8 * j));
  }
  return out;
}

/* Inflates one stream into the scratch buffer; returns the decoded size. */
static size_t inflate_stream(const stream_rec *s) {
  const unsigned char *in = s->data;
  size_t in_len = s->len;
  if (s->a85) {
    in_len = a85_decode(in, in_len);
    in = a85_buf;
  }
  if (scratch_cap < in_len * 4 + 4096) {
    scratch_cap = in_len * 4 + 4096;
    scratch = xrealloc(scratch, scratch_cap);
  }
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) die("inflateInit");
  z.next_in = (unsigned char *)in;
  z.avail_in = (uInt)in_len;
  size_t out = 0;
  for (;;) {
    if (out == scratch_cap) {
      scratch_cap *= 2;
      scratch = xrealloc(scratch, scratch_cap);
    }
    z.next_out = scratch + out;
    z.avail_out = (uInt)(scratch_cap - out);
    int rc = inflate(&z, Z_NO_FLUSH);
    out = scratch_cap - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break; /* damaged: keep what came out */
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  inflated_total += out;
  return out;
}

int main(int argc, char **argv) {
  if (argc < 3) die("usage: floor read|inflate|content IN [OUT SIZE]");
  const char *mode = argv[1];
  read_file(argv[2]);
  if (strcmp(mode, "read") == 0) {
    /* Touch nothing more: the file is in memory. */
  } else if (strcmp(mode, "inflate") == 0) {
    scan_streams();
    for (size_t i = 0; i < nstreams; i++)
      if (streams[i].flate) inflate_stream(&streams[i]);
  } else if (strcmp(mode, "content") == 0) {
    if (argc < 5) die("usage: floor content IN OUT SIZE");
    size_t size = (size_t)strtoull(argv[4], NULL, 10);
    unsigned char *outbuf = xrealloc(NULL, size ? size : 1);
    size_t fill = 0;
    scan_streams();
    mark_contents(file_data, file_data + file_len);
    for (size_t i = 0; i < nstreams; i++) {
      if (!streams[i].objstm || !streams[i].flate) continue;
      size_t n = inflate_stream(&streams[i]);
      mark_contents(scratch, scratch + n);
    }
    for (size_t i = 0; i < nstreams; i++) {
      const stream_rec *s = &streams[i];
      if (s->objstm || s->num < 0 || (size_t)s->num >= wanted_len || !wanted[s->num]) continue;
      const unsigned char *src = s->data;
      size_t n = s->len;
      if (s->flate) {
        n = inflate_stream(s);
        src = scratch;
      }
      if (n > size - fill) n = size - fill;
      memcpy(outbuf + fill, src, n);
      fill += n;
    }
    memset(outbuf + fill, ' ', size - fill);
    FILE *f = fopen(argv[3], "wb");
    if (!f || fwrite(outbuf, 1, size, f) != size || fclose(f) != 0) die("cannot write output");
    free(outbuf);
  } else {
    die("unknown mode");
  }
  if (getenv("FLOOR_VERBOSE"))
    fprintf(stderr, "floor: %zu bytes, %zu streams, %zu bytes inflated\n", file_len, nstreams,
            inflated_total);
  free(scratch);
  free(a85_buf);
  free(streams);
  free(wanted);
  free(file_data);
  return 0;
}
