// The catalogue's line helpers: case folding, reading and writing one line,
// and the skeleton of an empty catalogue.

#include "catalogue/catalogue.hpp"

namespace {

LetterCase catalog_case() { return upper_case_output ? LetterCase::upper : LetterCase::lower; }

void write_line(std::string_view text, bool echo) {
    if (echo) {
        dos->write_console(text);
        dos->write_console("\n");
    }
    // Text goes out in the case it arrives in; create_catalog relies on this to write the heading
    // and structure unfolded.
    catalog_out->write_line(text);
}

}  // namespace

void fold_case(char* begin, char* end) {
    if (upper_case_output)
        ascii_upper_case(begin, end);
    else
        ascii_lower_case(begin, end);
}

bool read_catalog_line(std::string_view& line) {
    // With no reader the catalogue counts as ended at once, so update_file_list adds every record
    // it holds.
    catalog_ended = catalog_in == nullptr || !catalog_in->read_line(line);
    return !catalog_ended;
}

void copy_catalog_line(std::string_view line) { catalog_out->write_line(line, catalog_case()); }

// Needs an open catalog_in: update_file_list gets here only with a line already read, since after
// the last one next_step gives add or the loop returns.
void copy_catalog_lines(std::string_view& line, const std::function<bool(std::string_view)>& copy_only) {
    catalog_ended = !catalog_in->copy_lines(line, copy_only, *catalog_out, catalog_case());
}

// Folds the caller's buffer in place. compare_upper wants its first text in upper case, so a
// record's stamp is compared before the record is written.
void write_catalog_line(char* text, std::size_t length, bool echo) {
    fold_case(text, text + length);
    write_line(std::string_view(text, length), echo);
}

bool is_catalog_heading(std::string line) {
    std::string heading = catalog_heading;
    upper_case(line);
    upper_case(heading);
    return line == heading;
}

void create_catalog(const std::string& path) {
    print("\n\nInitializing  new catalog file named %s...\n", path.c_str());
    // Created, never replaced: another run may have made it a moment ago
    // and merged into it already.
    if (Status created = dos->create_file(path, catalog_out); !created) {
        // Creation failed, but a file that opens for reading is taken as another run's catalogue
        // and left untouched.
        std::unique_ptr<TextReader> made;
        if (dos->open_read(path, made)) {
            print("done\n");
            return;
        }
        print("\a\n\nSorry, probably an illegal filename specified, aborting...\n\n");
        report_failure(path, created);
        abort_program();
    }
    write_line(catalog_heading, false);
    for (const char* line : catalog_structure) write_line(line, false);
    catalog_out->close();
    catalog_out.reset();
    print("done\n");
}
