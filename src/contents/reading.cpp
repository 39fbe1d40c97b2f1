// A disk's files read after its walk: which are read, what the reading
// finds, and what it leaves for the checksum file's new text.
#include <algorithm>
#include <cstring>

#include "contents/contents.hpp"

namespace {

// The record's whole line; buffer holds it when it is built again.
std::string_view record_text(FileRecord* record, std::string& buffer) {
    std::size_t length = 0;
    const char* line = record_line(record, buffer, length);
    return std::string_view(line, length);
}

}  // namespace

bool read_disk_contents(int drive, const std::string& sum_path) {
    clear_disk_sums();
    print("\nReading contents...");
    DriveIdentity before;
    const bool known = dos->drive_identity(drive, before);

    // What is recorded for this disk; a file that cannot be read holds
    // nothing now (the update then refuses it).
    disk_sums.files = std::move(walk_files);
    walk_files.clear();
    disk_sums.files.cut(file_count);
    const WalkFiles& walked = disk_sums.files;
    disk_sums.files.index();
    const bool verify = contents_mode == ContentsMode::verify;
    std::vector<std::size_t> had(walked.size(), WalkFiles::none);  // each file's recorded line
    std::vector<Digest> recorded;                                  // its checksum, for --verify
    std::unique_ptr<TextReader> in;
    if (open_sum_file(sum_path, in))
        take_recorded(*in, std::string_view(volume_label, label_width), had, verify ? &recorded : nullptr);
    in.reset();

    std::vector<std::string> host_paths;  // of each file read
    std::vector<std::uint32_t> slots;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        if (!walked.regular(i) || (had[i] != WalkFiles::none && !verify)) continue;
        walked.host_path(i, host_paths.emplace_back());
        slots.push_back(static_cast<std::uint32_t>(i + 1));
    }
    std::vector<ContentFile> files;
    files.reserve(slots.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const std::size_t i = slots[k] - 1;
        files.push_back(ContentFile{host_paths[k], walked.file_size(i), walked.modified_ns(i)});
    }
    std::vector<ContentRead> results;
    dos->read_contents(files, results);

    // A disk that went away was not read.
    DriveIdentity after;
    if (!known || !dos->drive_identity(drive, after) || !(after == before)) {
        clear_disk_sums();
        return false;
    }
    print("done");

    std::string line, path;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::uint32_t slot = slots[i];
        const ContentRead& r = results[i];
        ++disk_sums.checked;
        if (r.outcome == ContentRead::unreadable) {
            ++disk_sums.unreadable;
            disk_sums.findings.push_back("Unreadable: " + std::string(record_text(record_table[slot], line)));
            // Why, for the user to tell a refusal from a failing medium.
            walked.dos_path(slot - 1, path);
            report_failure(std::string(1, static_cast<char>('A' + drive)) + ':' + path, r.why);
            continue;
        }
        if (r.outcome != ContentRead::read) continue;  // changed: the next update reads it
        if (had[slot - 1] != WalkFiles::none) {
            if (recorded[slot - 1] != r.digest) {
                // The recorded checksum stays.
                ++disk_sums.bad;
                disk_sums.findings.push_back("Bad: " + std::string(record_text(record_table[slot], line)));
            }
            continue;
        }
        disk_sums.read.emplace_back(slot - 1, r.digest);
    }
    disk_sums.active = true;
    // A file read now has a line the checksum file did not hold.
    disk_sums.recorded_stay = disk_sums.recorded_stay && disk_sums.read.empty();
    return true;
}

void report_findings() {
    if (!disk_sums.active || disk_sums.reported) return;
    disk_sums.reported = true;
    // In the catalogue's order: by name field, then directory.
    auto record_of = [](const std::string& finding) { return std::string_view(finding).substr(finding.find(' ') + 1); };
    std::sort(disk_sums.findings.begin(), disk_sums.findings.end(), [&](const std::string& a, const std::string& b) {
        const std::string_view x = record_of(a), y = record_of(b);
        return compare_records(y.data(), x.data()) < 0;
    });
    for (std::string& finding : disk_sums.findings) {
        const std::size_t tag = finding.find(' ') + 1;
        fold_case(finding.data() + tag, finding.data() + finding.size());
        print("%s\n", finding.c_str());
    }
    if (contents_mode == ContentsMode::verify)
        print("\nChecked %lu files: %lu bad, %lu unreadable\n", disk_sums.checked, disk_sums.bad, disk_sums.unreadable);
    if (!disk_sums.findings.empty()) contents_faults_found = true;
}
