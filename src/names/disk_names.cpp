// The names file around a disk: when the label is settled, the disk it
// records under that label is asked for, so that no disk is merged under
// another's label; before the walk, the aliases it records for the label
// are handed to the host, so that every entry keeps the name it had at
// the disk's last update.
#include <optional>

#include "catalogue/catalogue.hpp"
#include "disk/disk.hpp"
#include "names/names.hpp"
#include "platform/platform.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

std::string path_from_start(const std::string& path, int start_drive, const std::string& start_directory) {
    char start_letter = static_cast<char>('A' + start_drive);
    char letter = start_letter;
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        letter = path[0];
        ascii_upper_case(&letter, &letter + 1);
        rest = path.substr(2);
    }
    // Only the starting drive has another current directory meanwhile
    // (the catalogued drive is at its root then as later).
    if (letter != start_letter) return path;
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) return std::string(1, letter) + ":" + rest;
    std::string full = start_directory;
    append_dos_component(full, rest);
    return full;
}

void use_recorded_aliases(int drive, const std::string& names_path) {
    RecordedNames names;
    std::unique_ptr<TextReader> in;
    if (dos->open_read(names_path, in)) {
        LabelLines lines(in.get(), volume_label);
        std::string_view line;
        while (lines.next(line)) {
            NamesLine parts;
            if (!split_names_line(line, parts) || is_identity_line(parts)) continue;
            std::string host = unescaped(parts.host);
            // A DOS name of the entry's own is settled before any alias;
            // it is kept only to be given to no other name, where it
            // might be taken for an alias.
            std::string own = ascii_upper_text(host);
            std::size_t cut = parts.path.rfind('\\');
            if (cut != std::string_view::npos && parts.path.substr(cut + 1) == own &&
                own.find('~') == std::string::npos)
                continue;
            names.add(parts.path, host);
        }
        // What could not be read whole names nothing.
        if (lines.failed()) names = RecordedNames{};
        names.compact();
    }
    dos->use_recorded_names(drive, std::move(names));
}

void forget_recorded_aliases(int drive) { dos->use_recorded_names(drive, RecordedNames{}); }

// ---- one label, one disk ----

namespace {

// The identity that the names file records for label (escaped, as the
// line holds it); false when it records none, or cannot be read as far.
bool recorded_identity(const std::string& names_path, std::string_view label, std::string& identity) {
    std::unique_ptr<TextReader> in;
    if (!dos->open_read(names_path, in)) return false;
    // The identity line is the label's first.
    LabelLines lines(in.get(), label);
    std::string_view line;
    NamesLine parts;
    if (!lines.next(line) || !split_names_line(line, parts) || !is_identity_line(parts)) return false;
    identity.assign(parts.host);
    return true;
}

// The file lines of label in the catalogue at catalog_path: those an
// update under that label would delete, were its files gone. 0 when the
// catalogue cannot be read.
unsigned long files_of(const std::string& catalog_path, std::string_view label) {
    std::unique_ptr<TextReader> in;
    if (!dos->open_read(catalog_path, in) || !skip_to_file_list(*in, nullptr)) return 0;
    unsigned long count = 0;
    std::string_view line;
    while (in->read_line(line))
        if (line.size() > label_column && compare_upper(label, line.substr(label_column), label_width) == 0) ++count;
    return count;
}

// What the names file recorded for the label when it was settled: another
// run's merge of a look-alike disk is told by a change from it.
std::optional<std::string> settled_identity;

}  // namespace

void keep_label_to_its_disk(const std::string& names_path, const std::string& catalog_path) {
    settled_identity.reset();
    if (volume_identity.empty()) return;
    const std::string own = escaped(volume_identity);
    while (volume_label[0] != '\0') {
        settled_identity.reset();
        std::string recorded;
        if (!recorded_identity(names_path, std::string_view(volume_label, label_width), recorded)) return;
        settled_identity = recorded;
        if (recorded == own) return;
        print("\n\nLabel %s belongs to another disk in the catalog", volume_label);
        // Enter alone, confirmed: the user says it is the same disk, whose
        // identity then replaces the one recorded.
        const std::string label(volume_label, label_width);
        if (relabel_volume([&] { return files_of(catalog_path, label); })) return;
    }
}

bool label_taken_meanwhile(const std::string& names_path) {
    if (volume_identity.empty()) return false;
    std::string now;
    if (!recorded_identity(names_path, std::string_view(volume_label, label_width), now)) return false;
    return now != escaped(volume_identity) && now != settled_identity;
}

// ---- the names file's update, beside the catalogue's ----

namespace {

bool names_have_lines = false;  // the new text has lines: it replaces the file
bool names_existed = false;     // there is a names file to replace or remove

}  // namespace

bool write_names_scratch(const NamesMerge& merge) {
    const CatalogPaths& p = catalog_paths;
    std::unique_ptr<TextReader> old;
    Status opened = dos->open_read(p.names_path, old);
    names_existed = bool(opened);
    if (!opened && !opened.missing()) {
        // There, but no text to read (a link is never followed).
        report_catalog_unread(p.names_path, opened);
        return false;
    }
    return write_update_scratch(p.names_path, p.names_scratch_path, std::move(old), merge, names_have_lines);
}

bool install_names_file() {
    const CatalogPaths& p = catalog_paths;
    return install_update_scratch(p.names_path, p.names_scratch_path, names_have_lines, names_existed);
}
