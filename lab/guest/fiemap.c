/* On the board: where a file's blocks lie on its device, from the kernel's
 * FIEMAP ioctl, for a busybox system that has no filefrag.
 *
 *   fiemap FILE
 *
 * Prints one line per extent, in bytes:
 *   LOGICAL PHYSICAL LENGTH FLAGS
 * FLAGS in hexadecimal (FIEMAP_EXTENT_*: 0x4 delayed allocation, its
 * physical address not yet known; 0x800 unwritten). Does not sync the file
 * first: an extent that is still to be allocated shows with its flag.
 * Exits 0, or 1 naming what failed. */
#include <errno.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define EXTENTS 256

static union {
  struct fiemap map;
  char bytes[sizeof(struct fiemap) + EXTENTS * sizeof(struct fiemap_extent)];
} buffer;

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fiemap FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    fprintf(stderr, "fiemap: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  uint64_t start = 0;
  for (;;) {
    memset(&buffer, 0, sizeof buffer);
    buffer.map.fm_start = start;
    buffer.map.fm_length = FIEMAP_MAX_OFFSET - start;
    buffer.map.fm_extent_count = EXTENTS;
    if (ioctl(fd, FS_IOC_FIEMAP, &buffer.map) != 0) {
      fprintf(stderr, "fiemap: FS_IOC_FIEMAP: %s\n", strerror(errno));
      return 1;
    }
    unsigned count = buffer.map.fm_mapped_extents;
    if (count == 0) break;
    int last = 0;
    for (unsigned i = 0; i < count; ++i) {
      const struct fiemap_extent *e = &buffer.map.fm_extents[i];
      printf("%llu %llu %llu 0x%x\n", (unsigned long long)e->fe_logical, (unsigned long long)e->fe_physical,
             (unsigned long long)e->fe_length, (unsigned)e->fe_flags);
      start = e->fe_logical + e->fe_length;
      if (e->fe_flags & FIEMAP_EXTENT_LAST) last = 1;
    }
    if (last || count < EXTENTS) break;
  }
  close(fd);
  return 0;
}
