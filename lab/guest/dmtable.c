/* On the board: the lab's device-mapper client, for a busybox system that
 * has no dmsetup and no libdevmapper. Static, so that it runs in the
 * initramfs and on the root alike.
 *
 *   dmtable NAME 'START LENGTH TARGET ARGS...' ...
 *     Sets the table of the device NAME, as "dmsetup create", or "dmsetup
 *     reload" then "resume", would. Each argument after NAME is one line of
 *     the table (sectors of 512 bytes). A device NAME that does not exist yet
 *     is created; one that exists gets the new table in place of its old
 *     one, its file system frozen meanwhile. Prints the device's node name
 *     (dm-MINOR).
 *   dmtable -m NAME MESSAGE
 *     Sends MESSAGE to the target of NAME at sector 0, as "dmsetup message
 *     NAME 0 MESSAGE" would (e.g. "mark LABEL" to a log-writes target).
 *
 * Exit status 0 on success; 1 with a message naming the failed step and its
 * errno text; 2 for a usage error. */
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

/* One ioctl buffer: the header, then the command's payload. */
static union {
  struct dm_ioctl io;
  uint64_t align;
  char bytes[BUFFER_SIZE];
} buffer;

/* The header of a request about NAME, with no payload after it. */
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

/* 0 when the ioctl succeeds; -1 after a message naming WHAT and the device. */
static int call(int control, unsigned long command, const char *what) {
  if (ioctl(control, command, &buffer) == 0) return 0;
  fprintf(stderr, "dmtable: %s %s: %s\n", what, buffer.io.name, strerror(errno));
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

static int set_table(int control, const char *name, int count, char **lines) {
  request(name);
  if (ioctl(control, DM_DEV_STATUS, &buffer) != 0) {
    if (errno != ENXIO) {
      fprintf(stderr, "dmtable: status %s: %s\n", name, strerror(errno));
      return 1;
    }
    if (call(control, DM_DEV_CREATE, "create") != 0) return 1;
  }
  if (add_table(request(name), count, lines) != 0) return 1;
  if (call(control, DM_TABLE_LOAD, "load the table of") != 0) return 1;
  /* A resume swaps the loaded table in, suspending a live device first. */
  request(name);
  if (call(control, DM_DEV_SUSPEND, "resume") != 0) return 1;
  printf("dm-%u\n", minor(buffer.io.dev));
  return 0;
}

static int send_message(int control, const char *name, const char *text) {
  struct dm_ioctl *io = request(name);
  struct dm_target_msg *message = (struct dm_target_msg *)(buffer.bytes + io->data_start);
  size_t room = sizeof buffer - io->data_start - sizeof *message;
  if (strlen(text) >= room) {
    fprintf(stderr, "dmtable: the message is too long\n");
    return 1;
  }
  message->sector = 0;
  strcpy(message->message, text);
  return call(control, DM_TARGET_MSG, "message to") == 0 ? 0 : 1;
}

static int usage(void) {
  fprintf(stderr,
          "usage: dmtable NAME 'START LENGTH TARGET ARGS...' ...\n"
          "       dmtable -m NAME MESSAGE\n");
  return 2;
}

int main(int argc, char **argv) {
  int message = argc > 1 && strcmp(argv[1], "-m") == 0;
  if (message ? argc != 4 : argc < 3) return usage();
  int control = open(CONTROL, O_RDWR);
  if (control < 0) {
    fprintf(stderr, "dmtable: %s: %s\n", CONTROL, strerror(errno));
    return 1;
  }
  if (message) return send_message(control, argv[2], argv[3]);
  return set_table(control, argv[1], argc - 2, argv + 2);
}
