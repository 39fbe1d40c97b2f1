// The catalogue and its names file opened for reading as a whole, and the
// catalogue's file lines reached and taken apart.
#include <algorithm>

#include "catalogue/catalogue.hpp"
#include "platform/utf8.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

// ---- opening ----

namespace {

int refuse(const std::string& why) {
    dos->write_error("quarv: " + why + "\n");
    return 3;
}

}  // namespace

int cannot_read_file(const std::string& path, Status why) {
    return refuse("cannot read " + path + ": " + error_text(why));
}

int open_catalog_files(std::vector<std::string>& arguments, CatalogFiles& files) {
    reset_run_state();
    parse_command_line(arguments);
    build_catalog_paths(options.catalog_base);
    const CatalogPaths& p = catalog_paths;

    // Only a catalogue is read, as only a catalogue is updated.
    if (Status opened = dos->open_read(p.catalog_path, files.catalog); !opened) {
        if (opened.link()) return refuse("cannot use " + p.catalog_path + ", it is a symbolic link");
        return cannot_read_file(p.catalog_path, opened);
    }
    std::string heading;
    if (files.catalog->read_line_start(heading, std::char_traits<char>::length(catalog_heading)) &&
        !is_catalog_heading(heading))
        return refuse(p.catalog_path + " is not a catalog file");
    if (files.catalog->failed()) return cannot_read_file(p.catalog_path, files.catalog->read_error());
    // No names file: every path is made of DOS names in lower case.
    if (Status opened = dos->open_read(p.names_path, files.names); !opened) {
        files.names.reset();
        if (!opened.missing())
            return cannot_read_file(p.names_path, opened);  // there, but no text (a link is never followed)
    }
    return 0;
}

std::string typed_label(std::string_view label) {
    // A cut never splits a character.
    std::string typed(label.substr(0, utf8_cut(label, label_width)));
    upper_case(typed);
    typed.resize(label_width, ' ');
    return typed;
}

// ---- file lines ----

bool skip_to_file_list(TextReader& catalog, const std::function<void(std::string_view)>& disk_line) {
    std::string_view line;
    CatalogParts parts(CatalogParts::disk_list);
    while (catalog.read_line(line)) {
        if (parts.take(line) == CatalogParts::disk_list && disk_line) disk_line(line);
        if (parts.at_file_list()) return true;
    }
    return false;
}

void show_found(std::string& shown, std::string_view line, std::string_view real_path) {
    shown.assign(line);
    shown += "  ";
    append_escaped(shown, real_path);
    shown += '\n';
}
