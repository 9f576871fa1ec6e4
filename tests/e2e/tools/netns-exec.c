// Runs a command in a network namespace of its own whose only interface is a loopback that is up.
//   netns-exec --check        exits 0 when this is possible here (root or CAP_SYS_ADMIN)
//   netns-exec COMMAND ARGS   runs COMMAND there (exec, same process)
// End-to-end tests use it so that each run has its own 127.0.0.1: the stand-in web app's fixed port does
// not clash between tests running at the same time, nor with anything else listening on the machine.
#define _GNU_SOURCE
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static int bring_loopback_up(void) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int result = ioctl(fd, SIOCGIFFLAGS, &request);
  if (result == 0) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    result = ioctl(fd, SIOCSIFFLAGS, &request);
  }
  close(fd);
  return result;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: netns-exec --check | COMMAND [ARGS...]\n");
    return 2;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    perror("netns-exec: unshare(CLONE_NEWNET)");
    return 125;
  }
  if (bring_loopback_up() != 0) {
    perror("netns-exec: loopback");
    return 125;
  }
  if (strcmp(argv[1], "--check") == 0) return 0;
  execvp(argv[1], argv + 1);
  perror("netns-exec: exec");
  return 127;
}
