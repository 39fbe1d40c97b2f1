// First half of a catalogue update: the heading and the disk list, with the
// current disk's line put in its sorted place, and the structure lines that
// lead to the file list.
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

namespace {

// Reads the next line as it stands into line_buffer; false at the end.
bool next_line() {
    std::string_view line;
    if (!read_catalog_line(line)) return false;
    line_buffer.assign(line);
    return true;
}

// Copies a line unchanged, whatever case setting is in force.
void copy_line(std::string_view text) {
    catalog_out->write(text);
    catalog_out->write("\n");
}

// The current disk's line: label, free bytes right-aligned to column 21,
// " Free" in columns 22-26, upper case.
std::string build_disk_line() {
    // The label, a blank and the figure's whole field; the blanks that the
    // figure leaves over are cut out again.
    std::string line(volume_label, strnlen(volume_label, label_width));
    line.append(1 + free_width, ' ');
    line += number_text(free_bytes, free_width);
    line += " Free";
    if (line.size() > disk_line_width) line.erase(disk_key_width, line.size() - disk_line_width);
    upper_case(line);
    return line;
}

}  // namespace

void update_disk_list() {
    std::string new_line = build_disk_line();
    // A line beginning with "|" would read back as the end marker, so such
    // a disk is left out of the disk list.
    bool written = ends_disk_list(new_line);

    // The heading; a catalogue without one gets it anew.
    bool ended = !next_line();
    copy_line(ended ? std::string_view(catalog_heading) : std::string_view(line_buffer));
    if (!ended) ended = !next_line();

    bool marker_read = false;
    while (!ended) {
        bool marker = ends_disk_list(line_buffer);
        if (marker && written) {
            marker_read = true;
            break;
        }
        if (!marker) {
            upper_case(line_buffer);
            if (line_buffer.size() > disk_line_width) line_buffer.resize(disk_line_width);
        }
        int order = compare_text(new_line, line_buffer, disk_key_width);
        if (!written && (marker || order < 0)) {
            write_catalog_line(new_line, false);
            if (!marker) write_catalog_line(line_buffer, false);
            print("Adding new disk with %u files ->   %s\n", static_cast<unsigned>(file_count), new_line.c_str());
            written = true;
        } else if (!written && order == 0) {
            write_catalog_line(new_line, false);
            fold_case(line_buffer);
            print("Updating Disk, %5u files, from -> %s\n", static_cast<unsigned>(file_count), line_buffer.c_str());
            print("                              to -> %s\n", new_line.c_str());
            written = true;
        } else {
            write_catalog_line(line_buffer, false);
        }
        if (!marker) ended = !next_line();
    }

    // The disk list ended without its marker: the disk's line still goes in.
    if (!written) {
        write_catalog_line(new_line, false);
        print("Adding new disk with %u files ->   %s\n", static_cast<unsigned>(file_count), new_line.c_str());
    }

    // The end marker and the three lines after it, as they were read; any
    // that the catalogue lacks are written from the skeleton.
    copy_line(marker_read ? std::string_view(line_buffer) : std::string_view(catalog_structure[0]));
    for (int i = 1; i <= lines_after_end_marker; ++i) {
        if (!ended) ended = !next_line();
        copy_line(ended ? std::string_view(catalog_structure[i]) : std::string_view(line_buffer));
    }
}
