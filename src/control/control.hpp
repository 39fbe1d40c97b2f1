// Program control: the command line, the catalogue names, the start screen
// and the loop that catalogues disk after disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    char drive_letter = 'A';
    std::string catalog_base = "c:\\quarv";
    bool force_new_label = false;
    bool cross_reference = false;
};

struct CatalogPaths {
    std::string catalog_path;
    std::string scratch_path;
    std::string backup_path;
};

extern Options options;
extern CatalogPaths catalog_paths;

// Fills options (and upper_case_output) from the arguments, program name
// first; ends the program on a bad drive letter.
void parse_command_line(std::vector<std::string>& arguments);
void build_catalog_paths(const std::string& catalog_base);
// Sets max_files and allocates record_table; returns the memory figure.
std::uint32_t size_record_table();
void show_start_screen(std::uint32_t available_memory);

// The whole run after the host start-up: start screen, catalogue check,
// then disk after disk until Esc. Ends by throwing ProgramEnd.
[[noreturn]] void run_program(std::vector<std::string>& arguments);

[[noreturn]] void disk_loop();
void catalog_disk(char key);
