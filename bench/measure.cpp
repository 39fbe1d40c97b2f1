// Runs one command and writes its wall-clock time (seconds) and its peak
// resident set size (kilobytes) to a file, for the benchmark:
//   measure RESULT [--keys TEXT] -- COMMAND [ARG...]
// With --keys, TEXT is the command's standard input, through a pipe, as a
// user's keys would be. Exits with the command's status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int usage() {
    std::fprintf(stderr, "usage: measure RESULT [--keys TEXT] -- COMMAND [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const char* result_path = argv[1];
    int next = 2;
    const char* keys = nullptr;
    if (std::strcmp(argv[next], "--keys") == 0) {
        if (next + 1 >= argc) return usage();
        keys = argv[next + 1];
        next += 2;
    }
    if (next >= argc || std::strcmp(argv[next], "--") != 0 || next + 1 >= argc) return usage();
    char** command = argv + next + 1;

    int pipe_fds[2] = {-1, -1};
    if (keys != nullptr && pipe(pipe_fds) != 0) {
        std::perror("measure: pipe");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);

    const double start = now();
    pid_t child = fork();
    if (child < 0) {
        std::perror("measure: fork");
        return 2;
    }
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        if (keys != nullptr) {
            dup2(pipe_fds[0], 0);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
        execvp(command[0], command);
        std::fprintf(stderr, "measure: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    if (keys != nullptr) {
        close(pipe_fds[0]);
        std::size_t length = std::strlen(keys);
        // A few bytes always fit the pipe; a program that ends without
        // reading them is no error.
        if (write(pipe_fds[1], keys, length) < 0 && errno != EPIPE) std::perror("measure: write");
        close(pipe_fds[1]);
    }

    int status = 0;
    rusage usage_of_child{};
    while (wait4(child, &status, 0, &usage_of_child) < 0) {
        if (errno != EINTR) {
            std::perror("measure: wait4");
            return 2;
        }
    }
    const double elapsed = now() - start;

    std::FILE* result = std::fopen(result_path, "w");
    if (result == nullptr) {
        std::perror(result_path);
        return 2;
    }
    std::fprintf(result, "%.6f %ld\n", elapsed, static_cast<long>(usage_of_child.ru_maxrss));
    std::fclose(result);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
