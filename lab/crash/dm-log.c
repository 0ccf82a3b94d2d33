/* The board's device-mapper client for the crash-state recorder, static, so
 * that it runs in the initramfs and on the root without a library:
 *   dm-log create NAME DEVICE LOGDEVICE   a log-writes target over DEVICE
 *                                         logging to LOGDEVICE; prints its node
 *   dm-log mark NAME LABEL                adds the mark LABEL to the log
 * Exit status 0 on success, 1 with a message naming the failed call. */
#include <errno.h>
#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#define CONTROL "/dev/mapper/control"

/* One ioctl buffer: the header, then the command's payload. */
union request {
  struct dm_ioctl header;
  char bytes[16384];
};

static void start(union request* r, const char* name) {
  memset(r, 0, sizeof *r);
  r->header.version[0] = DM_VERSION_MAJOR;
  r->header.version[1] = 0;
  r->header.version[2] = 0;
  r->header.data_size = sizeof *r;
  r->header.data_start = sizeof r->header;
  snprintf(r->header.name, sizeof r->header.name, "%s", name);
}

static int call(int control, unsigned long command, union request* r, const char* what) {
  if (ioctl(control, command, r) == 0) return 0;
  fprintf(stderr, "dm-log: %s %s: %s\n", what, r->header.name, strerror(errno));
  return -1;
}

static int create(int control, const char* name, const char* device, const char* log) {
  int fd = open(device, O_RDONLY);
  uint64_t bytes = 0;
  if (fd < 0 || ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    fprintf(stderr, "dm-log: size of %s: %s\n", device, strerror(errno));
    return 1;
  }
  close(fd);
  union request r;
  start(&r, name);
  if (call(control, DM_DEV_CREATE, &r, "create")) return 1;

  start(&r, name);
  r.header.target_count = 1;
  struct dm_target_spec* target = (struct dm_target_spec*)(r.bytes + r.header.data_start);
  target->sector_start = 0;
  target->length = bytes / 512;
  snprintf(target->target_type, sizeof target->target_type, "log-writes");
  char* params = (char*)(target + 1);
  snprintf(params, sizeof r.bytes - r.header.data_start - sizeof *target, "%s %s", device, log);
  target->next = 0;
  if (call(control, DM_TABLE_LOAD, &r, "load")) return 1;

  start(&r, name); /* DM_DEV_SUSPEND without DM_SUSPEND_FLAG resumes: the table goes live. */
  if (call(control, DM_DEV_SUSPEND, &r, "resume")) return 1;
  printf("/dev/dm-%u\n", minor(r.header.dev));
  return 0;
}

static int mark(int control, const char* name, const char* label) {
  union request r;
  start(&r, name);
  struct dm_target_msg* message = (struct dm_target_msg*)(r.bytes + r.header.data_start);
  message->sector = 0;
  snprintf(message->message, sizeof r.bytes - r.header.data_start - sizeof *message, "mark %s", label);
  return call(control, DM_TARGET_MSG, &r, "mark") ? 1 : 0;
}

int main(int argc, char** argv) {
  int control = open(CONTROL, O_RDWR);
  if (control < 0) {
    fprintf(stderr, "dm-log: %s: %s\n", CONTROL, strerror(errno));
    return 1;
  }
  if (argc == 5 && strcmp(argv[1], "create") == 0) return create(control, argv[2], argv[3], argv[4]);
  if (argc == 4 && strcmp(argv[1], "mark") == 0) return mark(control, argv[2], argv[3]);
  fprintf(stderr, "usage: dm-log create NAME DEVICE LOGDEVICE | dm-log mark NAME LABEL\n");
  return 2;
}
