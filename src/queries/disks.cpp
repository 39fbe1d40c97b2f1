// --disks: the catalogue's disks, each with the count and bytes of its file
// lines and the identity the names file records for it.
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// Reads the names file to its end for identities, then the catalogue once: each nonblank line of
// its disk list starts a DiskTotals, and the file lines after it add to those. Two tables keyed by
// disk label tie this together, one giving the identity and one the place in the vector. Nothing
// is shown until both files are read, so a failed read leaves no partial listing.
struct DiskTotals {
    std::string line;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

}  // namespace

int run_disks(std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    // Identities first: the names file's lines without a path.
    HashTable identities;
    if (files.names) {
        std::string_view line;
        while (files.names->read_line(line)) {
            NamesLine parts;
            if (split_names_line(line, parts) && is_identity_line(parts)) {
                std::string label(parts.label);
                upper_case(label);
                identities.add(label, parts.host);
            }
        }
        if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    }
    std::vector<DiskTotals> disks;
    HashTable index;  // label: the disk's place in disks
    auto disk_line = [&](std::string_view line) {
        if (line.empty()) return;
        // Taken before the push_back, so the first disk gets 0. A place stays good when the vector
        // moves its elements to grow; a pointer would not.
        const std::size_t place = disks.size();
        index.add(typed_label(line.substr(0, label_width)),
                  std::string_view(reinterpret_cast<const char*>(&place), sizeof place));
        disks.push_back({std::string(line)});
    };
    if (skip_to_file_list(*files.catalog, disk_line)) {
        std::string_view line, at;
        std::string label;
        while (files.catalog->read_line(line)) {
            if (line.size() <= directory_column) continue;
            label.assign(line.substr(label_column, label_width));
            upper_case(label);
            if (!index.find(label, at)) continue;
            // The table's bytes need not be aligned for a size_t, so they are copied out.
            std::size_t place;
            std::memcpy(&place, at.data(), sizeof place);
            DiskTotals& disk = disks[place];
            ++disk.files;
            disk.bytes += number_value(line.substr(size_column, size_width));
        }
    }
    // Outside the if, so that a read failing within the disk list is caught too.
    if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    std::string shown;
    for (const DiskTotals& disk : disks) {
        shown = disk.line;
        shown += "  " + std::to_string(disk.files) + " files  " + std::to_string(disk.bytes) + " bytes";
        std::string_view identity;
        if (identities.find(typed_label(disk.line.substr(0, label_width)), identity)) {
            shown += "  ";
            shown.append(identity);
        }
        shown += '\n';
        dos->write_console(shown);
    }
    // A disk without file lines still counts as found, shown with 0 files and 0 bytes.
    return disks.empty() ? 1 : 0;
}
