// Start-up: the command line, the catalogue names, the record table and the
// start screen, then the check that a catalogue exists.
#include "program/program.hpp"

#include "catalogue/catalogue.hpp"
#include "disk/disk.hpp"
#include "platform/platform.hpp"

void parse_command_line(std::vector<std::string>& arguments) {
    // Right to left, so that the leftmost drive or path argument wins.
    for (std::size_t i = arguments.size(); i-- > 1;) {
        std::string& argument = arguments[i];
        upper_case(argument);
        if (argument.size() >= 2 && argument[1] == ':') {
            if (argument[0] < 'A' || argument[0] > 'F') {
                print("Invalid catalog drive specified, not A - F, aborting...");
                abort_program();
            }
            options.drive_letter = argument[0];
        } else if (!argument.empty() && (argument[0] == '-' || argument[0] == '\\')) {
            options.catalog_base = argument.substr(1);
        } else {
            if (argument.find('U') != std::string::npos) upper_case_output = true;
            if (argument.find('F') != std::string::npos) options.force_new_label = true;
            if (argument.find('X') != std::string::npos) options.cross_reference = true;
        }
    }
}

void build_catalog_paths(const std::string& catalog_base) {
    catalog_paths.catalog_path = catalog_base + ".cat";
    catalog_paths.scratch_path = catalog_base + ".scr";
    catalog_paths.backup_path = catalog_base + ".bak";
    catalog_paths.names_path = catalog_base + ".nam";
    catalog_paths.names_scratch_path = catalog_base + ".nsc";
    catalog_paths.sum_path = catalog_base + ".sum";
    catalog_paths.sum_scratch_path = catalog_base + ".ssc";
}

std::uint32_t size_record_table() {
    std::uint32_t available = memory_figure();
    max_files = available / table_bytes_per_file;
    if (!allocate_record_table()) end_out_of_memory();
    return available;
}

void show_start_screen(std::uint32_t available_memory) {
    print("\x1b[2J");
    print("\n%s version 03, March 8, 1988\n", "QUARV");
    print("\n  Usage: quarv [d:] [-d:path\\file] [fxu]\n");
    print("\n  where:  d: is a valid drive, A through F (colon required)");
    print("\n          -  indicates drive\\path\\filename for catalog file");
    print("\n          f  force prompt for new label on all disks");
    print("\n          x  force cross-reference list (after last disk)");
    print("\n          u  force all upper case in catalog list\n\n");
    print("Available memory %lu, maximum files per disk %u\n", static_cast<unsigned long>(available_memory),
          static_cast<unsigned>(max_files));
    print("Disk in Drive %c will be cataloged, catalog file  is %s\n\n", options.drive_letter,
          catalog_paths.catalog_path.c_str());
    if (!options.force_new_label) {
        print("   F  to FORCE a new label.  Catalog entries for old label, if any, will\n");
        print("      NOT be removed from catalog data file.\n\n");
        print("   <Space> to perform a normal catalog operation, current label.\n\n");
        print("   <Esc> to return to DOS.\n\n");
    } else {
        print("   All labels must be manually entered.  Old labels will be overwritten.\n");
        print("   Catalog entries under old labels will NOT be deleted.\n\n");
        print("   <Space> to perform catalog operation, prompting for a new label.\n\n");
        print("   <Esc> to return to DOS.\n\n");
    }
}

void check_catalog(const std::string& path) {
    // Only a catalogue that does not exist is made anew; the first update
    // would replace any other file, so none but a catalogue is taken.
    std::unique_ptr<TextReader> probe;
    std::string first_line;
    Status opened = dos->open_read(path, probe);
    if (opened) {
        // No more of the first line than the heading needs: a huge file
        // with no line end is refused at once. An empty file is a catalogue
        // cut short, which the update makes whole; a file whose first byte
        // is a Ctrl-Z is not empty.
        bool any = probe->read_line_start(first_line, std::char_traits<char>::length(catalog_heading));
        opened = probe->read_error();
        if (opened) {
            if (any && !is_catalog_heading(first_line)) {
                print("\n\n%s is not a catalog file, aborting...\n\n", path.c_str());
                abort_program();
            }
            return;
        }
    } else if (opened.missing()) {
        create_catalog(path);
        return;
    } else if (opened.link()) {
        print("\n\nCannot use %s, it is a symbolic link, aborting...\n\n", path.c_str());
        abort_program();
    }
    print("\n\nCannot read %s, aborting...\n\n", path.c_str());
    report_failure(path, opened);
    abort_program();
}

void run_program(std::vector<std::string>& arguments) {
    reset_run_state();
    parse_command_line(arguments);
    build_catalog_paths(options.catalog_base);
    std::uint32_t available = size_record_table();
    show_start_screen(available);

    check_catalog(catalog_paths.catalog_path);
    disk_loop();
}
