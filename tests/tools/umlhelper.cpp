// What a test's script needs inside the user-mode kernel that the host's
// own tools may not give there:
//   umlhelper insmod FILE      loads a kernel module
//   umlhelper zone MINUTES     sets the kernel's timezone (minutes west)
//   umlhelper poweroff         syncs and ends the kernel
#include <fcntl.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "insmod") == 0) {
        int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::syscall(SYS_finit_module, fd, "", 0) != 0) {
            // A module built into the kernel, or loaded already, is there.
            if (errno == EEXIST) return 0;
            std::fprintf(stderr, "umlhelper: cannot load %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "zone") == 0) {
        struct timezone zone {};
        zone.tz_minuteswest = std::atoi(argv[2]);
        if (::settimeofday(nullptr, &zone) != 0) {
            std::fprintf(stderr, "umlhelper: cannot set the zone: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "poweroff") == 0) {
        ::sync();
        ::reboot(RB_POWER_OFF);
        std::fprintf(stderr, "umlhelper: cannot power off: %s\n", std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "usage: umlhelper insmod FILE | zone MINUTES | poweroff\n");
    return 2;
}
