// Putting a booklet at its path.
//
// It reaches the path by renaming a finished temporary file over it, so a
// failure at any point (a damaged page, a full disk) leaves whatever was at
// the path as it was. That matters most when the output path is the input
// path. The temporary file may take the first pieces while the last are
// still being made; a device or a pipe, which cannot be renamed over, is
// written in place and only once the booklet is whole.
#include "writer/file_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/alloc.h"
#include "core/last_error.h"

namespace sx {

namespace {

// Symbolic links followed at the output path before giving up (the
// kernel's own limit for path resolution).
constexpr int kMaxLinkHops = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int kMaxTempTries = 100;

// A heap copy of n bytes of s plus a NUL, or null.
char *dup_n(const char *s, std::size_t n) noexcept {
  char *r = static_cast<char *>(mem_alloc(n + 1));
  if (!r) return nullptr;
  std::memcpy(r, s, n);
  r[n] = 0;
  return r;
}

// The file a path finally names: symbolic links at the last component are
// followed (the file they point at is replaced, the links stay). Null when
// memory runs out or the links loop.
char *final_target(const char *path) noexcept {
  char *cur = dup_n(path, std::strlen(path));
  for (int hop = 0; cur && hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    std::size_t cap = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256;
    char *link = nullptr;
    ssize_t n = -1;
    for (;;) {
      link = static_cast<char *>(mem_alloc(cap));
      if (!link) break;
      n = readlink(cur, link, cap);
      if (n < 0 || static_cast<std::size_t>(n) < cap) break;
      mem_free(link);
      link = nullptr;
      cap *= 2;
    }
    if (!link || n <= 0) {
      // The link vanished or cannot be read: let the write try the path
      // itself and report it.
      mem_free(link);
      return cur;
    }
    char *next;
    if (link[0] == '/') {
      next = dup_n(link, static_cast<std::size_t>(n));
    } else {
      // Relative to the directory that holds the link.
      const char *slash = std::strrchr(cur, '/');
      std::size_t dl = slash ? static_cast<std::size_t>(slash - cur) + 1 : 0;
      next = static_cast<char *>(mem_alloc(dl + static_cast<std::size_t>(n) + 1));
      if (next) {
        std::memcpy(next, cur, dl);
        std::memcpy(next + dl, link, static_cast<std::size_t>(n));
        next[dl + static_cast<std::size_t>(n)] = 0;
      }
    }
    mem_free(link);
    mem_free(cur);
    cur = next;
  }
  mem_free(cur);
  return nullptr;
}

// The pieces of data from piece *next on (*skip bytes of it already
// written), in order, gathered into as few system calls as the kernel
// takes: the pieces are written where they lie, never joined first. The
// progress is kept in *next and *skip, so a later call goes on from there.
bool write_from(int fd, const out_pieces &data, std::int64_t *next_piece, std::uint64_t *skipped) noexcept {
  constexpr int kBatch = 512;
  constexpr std::uint64_t kMaxCall = 1u << 30;  // bytes per call, well inside ssize_t
  struct iovec iov[kBatch];
  std::int64_t next = *next_piece;
  std::uint64_t skip = *skipped;
  bool ok = true;
  while (next < data.count) {
    int n = 0;
    std::uint64_t total = 0;
    for (std::int64_t i = next; i < data.count && n < kBatch && total < kMaxCall; ++i) {
      const out_pieces::piece &pc = data.items[i];
      std::uint64_t off = i == next ? skip : 0;
      std::uint64_t len = pc.n - off;
      if (len > kMaxCall - total) len = kMaxCall - total;
      iov[n].iov_base = const_cast<std::uint8_t *>(pc.p + off);
      iov[n].iov_len = static_cast<std::size_t>(len);
      ++n;
      total += len;
    }
    ssize_t w = writev(fd, iov, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (w == 0) {
      ok = false;
      break;
    }
    auto done = static_cast<std::uint64_t>(w);
    while (done > 0 && next < data.count) {
      std::uint64_t left = data.items[next].n - skip;
      if (done < left) {
        skip += done;
        done = 0;
      } else {
        done -= left;
        ++next;
        skip = 0;
      }
    }
  }
  *next_piece = next;
  *skipped = skip;
  return ok;
}

bool write_all(int fd, const out_pieces &data) noexcept {
  std::int64_t next = 0;
  std::uint64_t skip = 0;
  return write_from(fd, data, &next, &skip);
}

std::uint64_t mix64(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Creates a fresh file next to target (same directory, so the rename
// stays on one file system). The mode 0666 lets the umask (and a default
// ACL) decide, as for any newly created file. Returns the descriptor, with
// the name in *tmp_out; -1 when no file could be made, -2 when memory for
// its name ran out.
int open_temp(const char *target, char **tmp_out) noexcept {
  const char *slash = std::strrchr(target, '/');
  std::size_t dl = slash ? static_cast<std::size_t>(slash - target) + 1 : 0;
  static const char kPrefix[] = ".saddlix-";
  constexpr std::size_t kRand = 12;
  char *name = static_cast<char *>(mem_alloc(dl + sizeof kPrefix + kRand + 8));
  if (!name) return -2;
  std::memcpy(name, target, dl);
  std::memcpy(name + dl, kPrefix, sizeof kPrefix - 1);
  char *r = name + dl + sizeof kPrefix - 1;
  static thread_local std::uint64_t counter = 0;
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t seed = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^
                       (static_cast<std::uint64_t>(getpid()) << 40) ^
                       static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&counter));
  static const char kAlpha[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kMaxTempTries; ++attempt) {
    std::uint64_t v = mix64(seed ^ mix64(++counter));
    for (std::size_t i = 0; i < kRand; ++i) {
      r[i] = kAlpha[v % 62];
      v /= 62;
      if (i == 9) v = mix64(v ^ counter);
    }
    std::memcpy(r + kRand, ".tmp", 5);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *tmp_out = name;
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  mem_free(name);
  return -1;
}

// Records "WHAT PATH", with the system's reason for e after it when the
// call gives reasons and e is known.
void write_error(const char *what, const char *path, bool reasons, int e) noexcept {
  char why[128];
  if (reasons && e != 0)
    set_error("%s %s: %s", what, path, errno_text(e, why, sizeof why));
  else
    set_error("%s %s", what, path);
}

// A path that names a device or a pipe is written in place: renaming over
// it would replace the special file itself.
int write_in_place(const char *target, const char *shown, const out_pieces &data, bool reasons) noexcept {
  int fd = open(target, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    write_error("cannot write", shown, reasons, errno);
    return 0;
  }
  errno = 0;
  bool ok = write_all(fd, data);
  const int write_errno = errno;
  bool closed = close(fd) == 0;
  const int close_errno = errno;
  if (!ok) {
    write_error(closed ? "short write to" : "close error on", shown, reasons, closed ? write_errno : close_errno);
    return 0;
  }
  if (!closed) {
    write_error("close error on", shown, reasons, close_errno);
    return 0;
  }
  return 1;
}

}  // namespace

output_file::~output_file() {
  if (fd >= 0) {
    close(fd);
    unlink(tmp);
  }
  mem_free(tmp);
  mem_free(target);
}

int output_open(const char *path, bool reasons, output_file &f) noexcept {
  f.shown = path;
  f.reasons = reasons;
  // Asked before following links: /dev/stdout leads to names that only the
  // kernel can resolve.
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    f.in_place = true;
    return 1;
  }

  f.target = final_target(path);
  if (!f.target) {
    write_error("cannot write", path, reasons, errno);
    return 0;
  }
  bool exists = stat(f.target, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    write_error("cannot write", path, reasons, S_ISDIR(st.st_mode) ? EISDIR : 0);
    return 0;
  }

  int fd = open_temp(f.target, &f.tmp);
  const int open_errno = errno;
  if (fd == -2) {
    set_error("out of memory");
    return 0;
  }
  if (fd < 0) {
    write_error("cannot write", path, reasons, open_errno);
    return 0;
  }
  // The replaced file keeps its owner where we may give it (root can, and
  // anyone can keep a group they belong to) and always its permission bits;
  // the mode comes second because a change of owner clears set-id bits.
  if (exists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Not allowed: the new file belongs to us, as any file we create.
    }
  }
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
    const int e = errno;
    close(fd);
    unlink(f.tmp);
    write_error("cannot write", path, reasons, e);
    return 0;
  }
  f.fd = fd;
  return 1;
}

void output_put(output_file &f, const out_pieces &data) noexcept {
  if (f.in_place || f.fd < 0 || f.failed) return;
  errno = 0;
  if (!write_from(f.fd, data, &f.next, &f.skip)) {
    f.failed = true;
    f.write_errno = errno;
  }
}

void output_restart(output_file &f) noexcept {
  f.next = 0;
  f.skip = 0;
  f.failed = false;
  f.write_errno = 0;
  if (f.in_place || f.fd < 0) return;
  if (ftruncate(f.fd, 0) != 0 || lseek(f.fd, 0, SEEK_SET) != 0) {
    f.failed = true;
    f.write_errno = errno;
  }
}

int output_finish(output_file &f, const out_pieces &data) noexcept {
  if (f.in_place) return write_in_place(f.shown, f.shown, data, f.reasons);
  errno = 0;
  bool ok = !f.failed && write_from(f.fd, data, &f.next, &f.skip);
  const int write_errno = f.failed ? f.write_errno : errno;
  bool closed = close(f.fd) == 0;
  const int close_errno = errno;
  f.fd = -1;
  if (!ok || !closed) {
    unlink(f.tmp);
    write_error(ok ? "close error on" : (closed ? "short write to" : "close error on"), f.shown, f.reasons,
                ok || !closed ? close_errno : write_errno);
    return 0;
  }
  if (rename(f.tmp, f.target) != 0) {
    const int e = errno;
    unlink(f.tmp);
    write_error("cannot write", f.shown, f.reasons, e);
    return 0;
  }
  return 1;
}

int output_write(const char *path, const out_pieces &data, bool reasons) noexcept {
  output_file f;
  return output_open(path, reasons, f) && output_finish(f, data);
}

}  // namespace sx
