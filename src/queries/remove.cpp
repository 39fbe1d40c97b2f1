// --remove: a disk taken out of the catalogue, as an update takes out the
// lines of a disk: under the lock, replaced whole, the backup kept.
#include "catalogue/catalogue.hpp"
#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

int run_remove(const std::string& given, std::vector<std::string>& arguments) {
    {  // what the catalogue's readers refuse is refused before anything
        CatalogFiles files;
        if (int status = open_catalog_files(arguments, files); status != 0) return status;
    }
    std::string label;  // the disk's, upper-cased, once the disk list names it
    auto of_label = [&label](std::string_view line) {
        if (line.size() <= directory_column) return false;
        std::string own(line.substr(label_column, label_width));
        upper_case(own);
        return own == label;
    };
    // The disk list, read under the lock: the disk must be in it.
    std::vector<std::string> disk_list;
    std::string heading, shown_label;
    bool ended = false;
    auto check = [&] {
        std::string line;
        DiskNaming naming(given);
        catalog_in->read_line(heading);
        while ((ended = !catalog_in->read_line(line)) == false) {
            disk_list.push_back(line);
            if (ends_disk_list(line)) break;
            naming.disk_line(line);
        }
        if (catalog_in->failed()) {
            cannot_read_file(catalog_paths.catalog_path, catalog_in->read_error());
            return false;
        }
        if (naming.outcome() != DiskNaming::one) {
            dos->write_error(naming.refusal());
            return false;
        }
        shown_label = naming.label();
        label = naming.key();
        return true;
    };
    // Every line as it stands but the disk's, each file line of it reported.
    auto merge = [&] {
        TextWriter& out = *catalog_out;
        out.write_line(heading);
        bool removed = false;
        for (const std::string& line : disk_list) {
            if (!removed && !(line.empty() || ends_disk_list(line)) &&
                typed_label(line.substr(0, label_width)) == label) {
                removed = true;
                continue;
            }
            out.write_line(line);
        }
        if (ended) return;
        // The three lines above the file list, whatever they hold.
        std::string_view line;
        for (int i = 0; i < 3 && catalog_in->read_line(line); ++i) out.write_line(line);
        auto keep = [&of_label](std::string_view text) { return !of_label(text); };
        while (catalog_in->copy_lines(line, keep, out, LetterCase::as_is))
            print("Del: %.*s\n", int(line.size()), line.data());
    };
    auto names = [&label](TextReader* old, TextWriter& out, std::size_t& written) {
        written = 0;
        if (old == nullptr) return true;
        std::string_view line;
        while (old->read_line(line)) {
            NamesLine parts;
            if (split_names_line(line, parts) && compare_upper(label, parts.label) == 0) continue;
            out.write(line);
            out.write("\n");
            ++written;
        }
        return !old->failed();
    };
    // The disk's checksums go with it, under its label as the disk list
    // holds it.
    const SumsRewrite sums = [&shown_label](TextReader* old, TextWriter& out, std::size_t& written) {
        return remove_sums(old, typed_label(shown_label), out, written);
    };
    if (!update_catalog_file(check, merge, names, &sums)) return 1;
    print("Removed disk %s\n", shown_label.c_str());
    return 0;
}
