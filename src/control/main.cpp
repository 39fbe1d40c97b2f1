// Entry point: the host layer takes its own options, then the program runs
// until it ends itself; every such end has exit status 0.
#include <new>

#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    int status = 0;
    if (!start_host(argc, argv, arguments, status)) return status;
    try {
        run_program(arguments);
    } catch (const ProgramEnd&) {
    } catch (const std::bad_alloc&) {
        print("%s", out_of_memory_message);
    }
    stop_host();
    return 0;
}
