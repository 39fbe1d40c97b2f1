// Entry point: the host layer takes its own options, then the program runs
// until it ends itself: at the disk prompt with the run's status (0, or 1
// when a disk was not merged), on an error of its own with 3.
#include <new>

#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    int status = 0;
    if (!start_host(argc, argv, arguments, status)) return status;
    try {
        if (const std::string* pattern = find_pattern()) {
            status = run_find(*pattern, arguments);
        } else {
            run_program(arguments);
        }
    } catch (const ProgramEnd& end) {
        // A search that cannot be made is an error of the program's own.
        status = end.aborted || find_pattern() ? 3 : exit_status;
    } catch (const std::bad_alloc&) {
        print("%s", out_of_memory_message);
        status = 3;
    }
    stop_host();
    return status;
}
