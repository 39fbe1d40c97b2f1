// Reads keys through the console and reports each code as a decimal line on
// standard error, so tests can drive the console from a pty or a pipe.
// Usage: keyprobe [COUNT]   (COUNT keys, then "bye"; 0 or none: until killed)
#include <cstdio>
#include <cstdlib>

#include "platform/posix/posix.hpp"

using namespace posix;

int main(int argc, char** argv) {
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    console_start();
    // The clear screen comes in two pieces: the cursor-home rule must not
    // depend on how the output is split.
    console_write("\x1b[");
    console_write("2Jkeys> ");
    for (long i = 0; count <= 0 || i < count; ++i) {
        int key = console_read_key();
        std::fprintf(stderr, "%d\n", key);
    }
    console_write("bye\n");
    console_stop();
    return 0;
}
