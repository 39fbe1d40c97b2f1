// The names file around a disk: before the walk, the aliases it records
// for the disk's label are handed to the host, so that every entry keeps
// the name it had at the disk's last update.
#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "disk/disk.hpp"
#include "platform/platform.hpp"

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
    if (full.empty() || full.back() != '\\') full += '\\';
    return full + rest;
}

void use_recorded_aliases(int drive, const std::string& names_path) {
    RecordedNames names;
    std::unique_ptr<TextReader> in;
    if (dos->open_read(names_path, in) == OpenResult::ok) {
        std::string prefix(volume_label);
        prefix += '\t';
        std::string line;
        while (in->read_line(line)) {
            if (line.compare(0, prefix.size(), prefix) != 0) continue;
            NamesLine parts;
            if (!split_names_line(line, parts)) continue;
            std::string host = unescaped(parts.host);
            // A DOS name of the entry's own is settled before any alias.
            std::string own = host;
            upper_case(own);
            std::size_t cut = parts.path.rfind('\\');
            if (cut != std::string_view::npos && parts.path.substr(cut + 1) == own) continue;
            names.add(parts.path, host);
        }
        // What could not be read whole names nothing.
        if (in->failed()) names = RecordedNames{};
    }
    dos->use_recorded_names(drive, std::move(names));
}

void forget_recorded_aliases(int drive) { dos->use_recorded_names(drive, RecordedNames{}); }
