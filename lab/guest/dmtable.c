/* On the board: sets the table of a device-mapper device through the kernel's
 * ioctls, as "dmsetup create" or "dmsetup reload" then "resume" would, for a
 * busybox system that has no libdevmapper.
 *
 *   dmtable NAME 'START LENGTH TARGET ARGS...' ...
 *
 * Each argument after NAME is one line of the table (sectors of 512 bytes).
 * A device NAME that does not exist yet is created; one that exists gets
 * the new table in place of its old one, its file system frozen meanwhile.
 * On success prints the device's node name (dm-MINOR) and exits 0; on
 * failure names the ioctl that failed and its errno text, and exits 1. */
#include <errno.h>
#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#define CONTROL "/dev/mapper/control"
#define BUFFER_SIZE 16384

static union {
  struct dm_ioctl io;
  uint64_t align;
  char bytes[BUFFER_SIZE];
} buffer;

/* The header of a request about NAME, with no data after it. */
static struct dm_ioctl *request(const char *name) {
  memset(&buffer, 0, sizeof buffer);
  buffer.io.version[0] = DM_VERSION_MAJOR;
  buffer.io.version[1] = 0;
  buffer.io.version[2] = 0;
  buffer.io.data_size = sizeof buffer;
  buffer.io.data_start = sizeof buffer.io;
  snprintf(buffer.io.name, sizeof buffer.io.name, "%s", name);
  return &buffer.io;
}

static int call(int control, unsigned long command, const char *what) {
  if (ioctl(control, command, &buffer) == 0) return 0;
  fprintf(stderr, "dmtable: %s: %s\n", what, strerror(errno));
  return -1;
}

/* Appends the table lines to a request; -1 for a line that does not parse
 * or a table too large for the buffer. */
static int add_table(struct dm_ioctl *io, int count, char **lines) {
  size_t at = io->data_start;
  for (int i = 0; i < count; ++i) {
    struct dm_target_spec *spec = (struct dm_target_spec *)(buffer.bytes + at);
    unsigned long long start, length;
    char type[DM_MAX_TYPE_NAME];
    int used = 0;
    if (at + sizeof *spec > sizeof buffer ||
        sscanf(lines[i], "%llu %llu %15s %n", &start, &length, type, &used) < 3) {
      fprintf(stderr, "dmtable: bad table line '%s'\n", lines[i]);
      return -1;
    }
    const char *params = lines[i] + used;
    size_t size = (sizeof *spec + strlen(params) + 1 + 7) & ~(size_t)7;
    if (at + size > sizeof buffer) {
      fprintf(stderr, "dmtable: the table is too large\n");
      return -1;
    }
    spec->sector_start = start;
    spec->length = length;
    snprintf(spec->target_type, sizeof spec->target_type, "%s", type);
    strcpy((char *)(spec + 1), params);
    spec->next = (uint32_t)size;
    at += size;
  }
  io->target_count = (uint32_t)count;
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: dmtable NAME 'START LENGTH TARGET ARGS...' ...\n");
    return 2;
  }
  const char *name = argv[1];
  int control = open(CONTROL, O_RDWR);
  if (control < 0) {
    fprintf(stderr, "dmtable: %s: %s\n", CONTROL, strerror(errno));
    return 1;
  }
  request(name);
  if (ioctl(control, DM_DEV_STATUS, &buffer) != 0) {
    if (errno != ENXIO || call(control, DM_DEV_CREATE, "create") != 0) return 1;
  }
  if (add_table(request(name), argc - 2, argv + 2) != 0) return 1;
  if (call(control, DM_TABLE_LOAD, "load the table") != 0) return 1;
  /* A resume swaps the loaded table in, suspending a live device first. */
  request(name);
  if (call(control, DM_DEV_SUSPEND, "resume") != 0) return 1;
  printf("dm-%u\n", minor(buffer.io.dev));
  return 0;
}
