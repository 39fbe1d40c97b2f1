// Entry point: the host layer takes its own options, handing the program's
// on, then the program runs until it ends itself: at the disk prompt with
// the run's status (0, or 1 when a disk was not merged), on an error of its
// own with 3; or the query asked runs in place of the disk loop.
#include <new>

#include "catalogue/catalogue.hpp"
#include "contents/contents.hpp"
#include "platform/platform.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

int main(int argc, char** argv) {
    CommandOptions given;
    std::vector<std::string> arguments;
    int status = 0;
    if (!start_host(argc, argv, given, arguments, status)) return status;
    const bool cataloguing = given.query.kind == QueryRequest::none;
    contents_mode = given.verify      ? ContentsMode::verify
                    : given.checksums ? ContentsMode::checksums
                                      : ContentsMode::none;
    try {
        if (cataloguing) run_program(arguments);
        status = run_query(given.query, arguments);
    } catch (const ProgramEnd& end) {
        // A catalogue that cannot be read whole is an error of the
        // program's own.
        status = end.aborted || !cataloguing ? 3 : prompt_exit_status();
    } catch (const std::bad_alloc&) {
        // A run that only reads the catalogue keeps its output for what it
        // found.
        if (given.rewrites()) {
            print("%s", out_of_memory_message);
        } else {
            dos->write_error("quarv: out of memory\n");
        }
        status = 3;
    }
    // What a query that only reads finds is its output: output that could
    // not be written is no success. An update goes on whatever its output.
    if (!cataloguing && !given.rewrites() && status != 3) {
        if (const Status written = dos->console_written(); !written) {
            dos->write_error(std::string("quarv: cannot write the output: ") + error_text(written) + "\n");
            status = 3;
        }
    }
    stop_host();
    return status;
}
