/*
 * slowfs: a read-only FUSE view of a folder in which every operation first
 * waits a fixed time, the way each request to a file server waits for the
 * network. It stands in for an old installation on a server share in
 * bench/slow-source-bench.sh.
 *
 *   slowfs SOURCE MOUNTPOINT [-o latency_us=N] [FUSE options, e.g. -f -o max_threads=64]
 *
 * Each request the kernel sends (lookup, getattr, open, read, readdir, flush,
 * release, ...) sleeps latency_us (default 2000) before it is served, and the
 * requests are served by several threads at once, as a server serves several
 * clients' requests. The kernel keeps its usual caches (names and attributes
 * for a second, as an SMB client does), so a path's parent folders are not
 * looked up again for every file.
 */
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int g_source = -1;          /* the folder shown, opened once */
static unsigned g_latency_us = 2000; /* the wait before every request */

struct options {
  unsigned latency_us;
};
static const struct fuse_opt g_option_spec[] = {
    {"latency_us=%u", offsetof(struct options, latency_us), 0},
    FUSE_OPT_END,
};

enum request {
  kGetAttr,
  kReadLink,
  kAccess,
  kOpenDir,
  kReadDir,
  kReleaseDir,
  kOpen,
  kRead,
  kFlush,
  kRelease,
  kStatFs,
  kRequestKinds
};
static const char* const g_request_names[kRequestKinds] = {
    "getattr",
    "readlink",
    "access",
    "opendir",
    "readdir",
    "releasedir",
    "open",
    "read",
    "flush",
    "release",
    "statfs",
};
static atomic_ulong g_requests[kRequestKinds]; /* served so far, by kind */

/* Counts the request and waits before it is served. */
static void Wait(enum request kind) {
  atomic_fetch_add_explicit(&g_requests[kind], 1, memory_order_relaxed);
  struct timespec left = {(time_t)(g_latency_us / 1000000), (long)(g_latency_us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* The path below the source folder: "/a/b" -> "a/b", "/" -> ".". */
static const char* Relative(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  cfg->use_ino = 1; /* the source's inode numbers, so link loops look as they do there */
  /* The kernel sends reads and closes in the background, twelve at most by
     default: a server takes far more requests at once from one client. */
  conn->max_background = 128;
  conn->congestion_threshold = 96;
  return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  Wait(kGetAttr);
  int result = fi ? fstat((int)fi->fh, st) : fstatat(g_source, Relative(path), st, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : -errno;
}

static int ReadLink(const char* path, char* buffer, size_t size) {
  Wait(kReadLink);
  ssize_t n = readlinkat(g_source, Relative(path), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

static int Access(const char* path, int mask) {
  Wait(kAccess);
  return faccessat(g_source, Relative(path), mask, 0) == 0 ? 0 : -errno;
}

static int OpenDir(const char* path, struct fuse_file_info* fi) {
  Wait(kOpenDir);
  int fd = openat(g_source, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

/* The whole folder in one request, each entry with its type, as a server's
   listing gives it (so a client need not ask for each entry's kind). */
static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  Wait(kReadDir);
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  rewinddir(dir);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &st, 0, 0)) break;
  }
  return 0;
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  Wait(kReleaseDir);
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
  Wait(kOpen);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  int fd = openat(g_source, Relative(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* fi) {
  (void)path;
  Wait(kRead);
  ssize_t n = pread((int)fi->fh, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int Flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  Wait(kFlush);
  return 0;
}

static int Release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  Wait(kRelease);
  close((int)fi->fh);
  return 0;
}

static int StatFs(const char* path, struct statvfs* st) {
  (void)path;
  Wait(kStatFs);
  return fstatvfs(g_source, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations g_operations = {
    .getattr = GetAttr,
    .readlink = ReadLink,
    .open = Open,
    .read = Read,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .init = Init,
    .access = Access,
};

/* fuse_main() of libfuse 3.14 drops -o max_threads, leaving ten threads: the
   loop is set up here so that the server can serve as many requests at once
   as it is asked (default 64). fuse_parse_cmdline() fills in its own default
   of ten when the option is not given, so the option is looked for here. */
int main(int argc, char* argv[]) {
  if (argc < 3 || argv[1][0] == '-') {
    fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [-o latency_us=N] [FUSE options]\n", argv[0]);
    return 64;
  }
  g_source = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_source < 0) {
    perror(argv[1]);
    return 1;
  }
  /* The FUSE arguments: the program name, then everything after SOURCE, read only. */
  struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
  fuse_opt_add_arg(&args, argv[0]);
  for (int i = 2; i < argc; ++i) fuse_opt_add_arg(&args, argv[i]);
  fuse_opt_add_arg(&args, "-oro");
  struct options options = {g_latency_us};
  if (fuse_opt_parse(&args, &options, g_option_spec, NULL) != 0) return 64;
  g_latency_us = options.latency_us;

  struct fuse_cmdline_opts cmdline;
  memset(&cmdline, 0, sizeof cmdline);
  if (fuse_parse_cmdline(&args, &cmdline) != 0 || !cmdline.mountpoint) {
    fprintf(stderr, "%s: no mount point\n", argv[0]);
    return 64;
  }
  int status = 1;
  struct fuse* fuse = fuse_new(&args, &g_operations, sizeof g_operations, NULL);
  if (fuse && fuse_mount(fuse, cmdline.mountpoint) == 0) {
    if (fuse_daemonize(cmdline.foreground) == 0 &&
        fuse_set_signal_handlers(fuse_get_session(fuse)) == 0) {
      struct fuse_loop_config* loop = fuse_loop_cfg_create();
      int asked = 0;
      for (int i = 2; i < argc; ++i) asked |= strstr(argv[i], "max_threads=") != NULL;
      unsigned threads = asked && cmdline.max_threads > 0 && cmdline.max_threads <= 100000
                             ? cmdline.max_threads
                             : 64;
      fuse_loop_cfg_set_max_threads(loop, threads);
      fuse_loop_cfg_set_idle_threads(loop, threads);
      status = cmdline.singlethread ? fuse_loop(fuse) : fuse_loop_mt(fuse, loop);
      fuse_loop_cfg_destroy(loop);
      fuse_remove_signal_handlers(fuse_get_session(fuse));
    }
    fuse_unmount(fuse);
  }
  if (fuse) fuse_destroy(fuse);
  free(cmdline.mountpoint);
  /* What the clients asked for, so that a benchmark can tell requests per file. */
  unsigned long total = 0;
  for (int i = 0; i < kRequestKinds; ++i) total += atomic_load(&g_requests[i]);
  fprintf(stderr, "slowfs: %lu requests:", total);
  for (int i = 0; i < kRequestKinds; ++i)
    if (atomic_load(&g_requests[i])) fprintf(stderr, " %s %lu", g_request_names[i], atomic_load(&g_requests[i]));
  fprintf(stderr, "\n");
  fuse_opt_free_args(&args);
  return status == 0 ? 0 : 1;
}
