// A disk's files read after its walk: which are read, what the reading
// finds, and what it leaves for the checksum file's new text.
#include <algorithm>
#include <cstring>

#include "contents/contents.hpp"

namespace {

// The record's stamp as its line holds it, in the record's own case.
std::string record_stamp(FileRecord* record) {
    std::string whole;
    std::size_t length = 0;
    const char* line = record_line(record, whole, length);
    return std::string(line_stamp(std::string_view(line, std::min(length, stamp_column + sum_stamp_width))));
}

// The record's whole line.
std::string record_text(FileRecord* record) {
    std::string whole;
    std::size_t length = 0;
    const char* line = record_line(record, whole, length);
    return std::string(line, length);
}

}  // namespace

bool read_disk_contents(int drive, const std::string& sum_path) {
    clear_disk_sums();
    print("\nReading contents...");
    DriveIdentity before;
    const bool known = dos->drive_identity(drive, before);

    // What is recorded for this disk; a file that cannot be read holds
    // nothing now (the update then refuses it).
    LabelSums recorded;
    std::unique_ptr<TextReader> in;
    if (open_sum_file(sum_path, in)) recorded.read(*in, std::string_view(volume_label, label_width));
    in.reset();

    const bool verify = contents_mode == ContentsMode::verify;
    std::vector<ContentFile> files;
    std::vector<std::uint32_t> slots;  // of each file read
    std::vector<const std::string*> had(file_count + 1, nullptr);
    const std::uint32_t walked = std::min<std::uint32_t>(file_count, static_cast<std::uint32_t>(walk_files.size()));
    disk_sums.files.resize(walked);
    for (std::uint32_t slot = 1; slot <= walked; ++slot) {
        const WalkFile& w = walk_files[slot - 1];
        DiskSums::File& f = disk_sums.files[slot - 1];
        f.path = w.dos_path;
        f.stamp = record_stamp(record_table[slot]);
        f.size = w.size;
        had[slot] = recorded.find(f.path, f.stamp, f.size);
        if (!w.regular || (had[slot] != nullptr && !verify)) continue;
        files.push_back(ContentFile{w.host_path, w.size, w.modified_ns});
        slots.push_back(slot);
    }
    std::vector<ContentRead> results;
    dos->read_contents(files, results);

    // A disk that went away was not read.
    DriveIdentity after;
    if (!known || !dos->drive_identity(drive, after) || !(after == before)) {
        clear_disk_sums();
        walk_files.clear();
        return false;
    }
    print("done");

    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::uint32_t slot = slots[i];
        DiskSums::File& f = disk_sums.files[slot - 1];
        const ContentRead& r = results[i];
        ++disk_sums.checked;
        if (r.outcome == ContentRead::unreadable) {
            ++disk_sums.unreadable;
            disk_sums.findings.push_back(std::string("Unreadable: ") + record_text(record_table[slot]));
            // Why, for the user to tell a refusal from a failing medium.
            report_failure(std::string(1, static_cast<char>('A' + drive)) + ':' + f.path, r.why);
            continue;
        }
        if (r.outcome != ContentRead::read) continue;  // changed: the next update reads it
        std::string digest = digest_hex(r.digest);
        if (had[slot] != nullptr) {
            SumLine parts;
            split_sum_line(*had[slot], parts);
            if (parts.digest != digest) {
                // The recorded checksum stays.
                ++disk_sums.bad;
                disk_sums.findings.push_back(std::string("Bad: ") + record_text(record_table[slot]));
            }
            continue;
        }
        f.read = true;
        f.digest = std::move(digest);
    }
    std::sort(disk_sums.files.begin(), disk_sums.files.end(),
              [](const DiskSums::File& a, const DiskSums::File& b) { return a.path < b.path; });
    disk_sums.active = true;
    std::vector<WalkFile>().swap(walk_files);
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
