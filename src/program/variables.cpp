// The settings of the run, filled once at start-up, and the reset of every
// run-long variable.
#include "program/program.hpp"

#include <cstring>

#include "catalogue/catalogue.hpp"
#include "contents/contents.hpp"
#include "disk/disk.hpp"

// Holds the state that one run shares: parse_command_line and build_catalog_paths fill the first
// two, and the exit status starts at 0. Both run_program and open_catalog_files call
// reset_run_state before parsing, so nothing from an earlier run carries over.
Options options;
CatalogPaths catalog_paths;
int exit_status = 0;

void note_disk_not_merged() { exit_status = 1; }

// An unmerged disk outranks faulty contents: status 1 stays 1, and 4 is given just when the status
// is still 0.
int prompt_exit_status() { return exit_status == 0 && contents_faults_found ? 4 : exit_status; }

void reset_run_state() {
    options = Options{};
    exit_status = 0;
    catalog_paths = CatalogPaths{};
    upper_case_output = false;
    catalog_in.reset();
    catalog_out.reset();
    line_buffer.clear();
    catalog_ended = false;
    std::memset(volume_label, 0, sizeof volume_label);
    volume_identity.clear();
    free_bytes = 0;
    record_table = nullptr;
    file_count = 0;
    max_files = 0;
    unread_directories.clear();
    record_slots = 0;
    walk_names.clear();
    walk_files.clear();
    clear_disk_sums();
    contents_faults_found = false;
    heap_reset_counts();
}
