// Entry point: the host layer takes its own options, then the program runs
// until it ends itself: at the disk prompt with the run's status (0, or 1
// when a disk was not merged), on an error of its own with 3.
#include <new>

#include "catalogue/catalogue.hpp"
#include "platform/platform.hpp"
#include "program/program.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    int status = 0;
    if (!start_host(argc, argv, arguments, status)) return status;
    const CatalogRequest& request = catalog_request();
    const std::string* disk = request.one_disk ? &request.disk : nullptr;
    try {
        switch (request.kind) {
        case CatalogRequest::catalog: run_program(arguments);
        case CatalogRequest::find: status = run_find(request.value, disk, arguments); break;
        case CatalogRequest::disks: status = run_disks(arguments); break;
        case CatalogRequest::duplicates: status = run_duplicates(disk, arguments); break;
        case CatalogRequest::remove: status = run_remove(request.value, arguments); break;
        }
    } catch (const ProgramEnd& end) {
        // A catalogue that cannot be read whole is an error of the
        // program's own.
        status = end.aborted || request.kind != CatalogRequest::catalog ? 3 : exit_status;
    } catch (const std::bad_alloc&) {
        // A run that only reads the catalogue keeps its output for what it
        // found.
        if (request.kind == CatalogRequest::catalog || request.kind == CatalogRequest::remove) {
            print("%s", out_of_memory_message);
        } else {
            dos->write_error("quarv: out of memory\n");
        }
        status = 3;
    }
    stop_host();
    return status;
}
