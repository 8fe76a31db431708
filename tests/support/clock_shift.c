// Shifts the wall clock of a process that preloads it (LD_PRELOAD) by the seconds that the file
// named by KLV_CLOCK_SHIFT_FILE holds, read afresh at every call, so that a test can make the
// clock jump while the process runs without touching the machine's clock. A missing or unreadable
// file means no shift. The monotonic clocks are left alone: they are what a jump must not move.
// Wine's ntdll reads the system time through the same calls, so Windows programs see the shift too.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static long long shiftSeconds(void) {
  const char* file = getenv("KLV_CLOCK_SHIFT_FILE");
  if (file == NULL) return 0;
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  return strtoll(text, NULL, 10);
}

static int isWallClock(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*);
  if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  int rc = real(id, ts);
  if (rc == 0 && isWallClock(id)) ts->tv_sec += shiftSeconds();
  return rc;
}

int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
  static int (*real)(struct timeval*, void*);
  if (real == NULL) real = (int (*)(struct timeval*, void*))dlsym(RTLD_NEXT, "gettimeofday");
  int rc = real(tv, tz);
  if (rc == 0) tv->tv_sec += shiftSeconds();
  return rc;
}

time_t time(time_t* t) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (t != NULL) *t = now.tv_sec;
  return now.tv_sec;
}
