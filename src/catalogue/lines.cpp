// The catalogue's line helpers: case folding, reading and writing one line,
// and the skeleton of an empty catalogue.
#include <cstring>

#include "catalogue/catalogue.hpp"

namespace {

LetterCase catalog_case() { return upper_case_output ? LetterCase::upper : LetterCase::lower; }

// Folds the ASCII letters of [begin, end) to the catalogue's case.
void fold_range(char* begin, char* end) {
    if (upper_case_output)
        ascii_upper_case(begin, end);
    else
        ascii_lower_case(begin, end);
}

void write_line(std::string_view text, bool echo) {
    if (echo) {
        dos->write_console(text);
        dos->write_console("\n");
    }
    catalog_out->write_line(text);
}

}  // namespace

void fold_case(std::string& text) { fold_range(text.data(), text.data() + text.size()); }

void fold_case(char* text) { fold_range(text, text + std::strlen(text)); }

void read_catalog_line() {
    if (catalog_in == nullptr || !catalog_in->read_line(line_buffer)) {
        catalog_ended = true;
        return;
    }
    catalog_ended = false;
    upper_case(line_buffer);
}

void next_catalog_line(std::string_view& line) {
    catalog_ended = catalog_in == nullptr || !catalog_in->read_line(line);
}

void copy_catalog_line(std::string_view line) { catalog_out->write_line(line, catalog_case()); }

void copy_catalog_lines(std::string_view& line, const std::function<bool(std::string_view)>& copy_only) {
    catalog_ended = !catalog_in->copy_lines(line, copy_only, *catalog_out, catalog_case());
}

void write_catalog_line(std::string& text, bool echo) {
    fold_case(text);
    write_line(text, echo);
}

void write_catalog_line(char* text, bool echo) { write_catalog_line(text, std::strlen(text), echo); }

void write_catalog_line(char* text, std::size_t length, bool echo) {
    fold_range(text, text + length);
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
    catalog_out = dos->create_file(path, nullptr);
    if (catalog_out == nullptr) {
        std::unique_ptr<TextReader> made;
        if (dos->open_read(path, made) == OpenResult::ok) {
            print("done\n");
            return;
        }
        print("\a\n\nSorry, probably an illegal filename specified, aborting...\n\n");
        abort_program();
    }
    write_line(catalog_heading, false);
    for (const char* line : catalog_structure) write_line(line, false);
    catalog_out->close();
    catalog_out.reset();
    print("done\n");
}
