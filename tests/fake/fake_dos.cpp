// The fake DOS over its tables in memory; its text files are strings.
#include "fake/fake_dos.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Plays a DOS machine for tests, with folders, text files, keys, labels and failures all held in
// memory and set up by the test. A FakeDos puts itself in the global dos pointer when built and
// puts the former one back when destroyed. Paths pass through resolve(), which gives the full
// upper-case names that text files are stored under; folders are stored without a drive and exist
// for drive A alone. A reader works on its own copy of a file, while a writer appends directly to
// the stored string, so written bytes are visible at once.
class StringReader : public TextReader {
public:
    StringReader(std::string data, std::size_t fail_at) : data_(std::move(data)), fail_at_(fail_at) {}
    // One version for as long as the file holds the same bytes.
    bool version(FileVersion& v) const override {
        v = FileVersion{};
        // The contents' hash stands in for an inode number, so a reader opened after a change
        // reports another version, and rewriting the same bytes gives the same one.
        v.inode = std::hash<std::string>{}(data_);
        v.size = data_.size();
        return true;
    }
    // Leaves the position of fill() alone and ignores fail_at_. Reading 7 bytes at offset 8 of a
    // 10-byte file gives 2, and at or past the end gives 0.
    long read_at(std::uint64_t offset, char* buf, std::size_t size) override {
        if (offset >= data_.size()) return 0;
        std::size_t n = std::min<std::size_t>(size, data_.size() - offset);
        std::memcpy(buf, data_.data() + offset, n);
        return static_cast<long>(n);
    }

protected:
    long fill(char* buf, std::size_t size) override {
        // The error comes at the first call that starts at or past fail_at_, so some bytes beyond
        // it may already be delivered: with 10, pieces of 7 and 7 go out and the third call fails.
        // The default npos is not reached, and the end of the data then gives 0.
        if (pos_ >= fail_at_) return -EIO;
        // Small pieces, so that lines cross buffer ends.
        std::size_t n = std::min<std::size_t>({size, data_.size() - pos_, 7});
        std::memcpy(buf, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }

private:
    std::string data_;
    std::size_t fail_at_;
    std::size_t pos_ = 0;
};

class StringWriter : public TextWriter {
public:
    // Holds a reference to the stored string, so that file's entry must not be erased or renamed
    // while the writer is still in use. A negative limit means no limit.
    StringWriter(std::string& target, int limit) : target_(target), limit_(limit) {}
    ~StringWriter() override = default;

protected:
    Status sink(const char* data, std::size_t size) override {
        // Acts like a disk that fills up: what fits is kept and the rest fails. With a limit of 10
        // and 7 bytes stored, 5 more bytes leave 10 stored and give ENOSPC, while 3 more succeed.
        // The min keeps the subtraction from wrapping when the string is already past the limit.
        if (limit_ >= 0 && target_.size() + size > static_cast<std::size_t>(limit_)) {
            target_.append(
                data, static_cast<std::size_t>(limit_) - std::min(target_.size(), static_cast<std::size_t>(limit_)));
            return Status{ENOSPC};
        }
        target_.append(data, size);
        return Status{};
    }
    Status finish() override { return Status{}; }

private:
    std::string& target_;
    int limit_;
};

}  // namespace

std::uint16_t dos_date(int year, int month, int day) {
    // Year from 1980 in the top 7 bits, month in 4, day in 5. 8 March 2024 gives 44 * 512 + 3 * 32
    // + 8 = 22632. Years before 1980 or after 2107 do not fit.
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t dos_time(int hour, int minute, int second) {
    // Seconds are stored in twos, so an odd second loses one. 14:02:16 gives 14 * 2048 + 2 * 32 +
    // 8 = 28744.
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Starts at the root of every drive, with drives A and C ready. The root folder must exist from
// the start, because add_dir climbs through the parents until it meets a known one.
FakeDos::FakeDos() : previous_(dos) {
    for (auto& c : cwd) c.assign(1, '\\');
    ready[0] = ready[2] = true;
    dirs["\\"];
    dos = this;
}

// Fakes may be nested, provided they are destroyed in the reverse order of their making.
FakeDos::~FakeDos() { dos = previous_; }

void FakeDos::keys(const std::string& bytes) {
    // Going through unsigned char keeps bytes above 127 positive; as plain char they could be
    // queued as negative codes.
    for (unsigned char c : bytes) key_queue.push_back(c);
}

void FakeDos::key(int code) { key_queue.push_back(code); }

// Makes the folder if it is missing, but adds no entry to its parent: it can be entered, yet a
// listing does not show it. add_dir does both.
FakeDos::Dir& FakeDos::dir(const std::string& path) { return dirs[path]; }

// The path must start with a backslash, have no drive letter and be in upper case, since lookups
// use the upper-case form from resolve(). Missing parents are made first, so \A\B also makes \A. A
// known folder is left as it is.
void FakeDos::add_dir(const std::string& path) {
    if (dirs.count(path)) return;
    std::size_t slash = path.rfind('\\');
    std::string parent = slash == 0 ? "\\" : path.substr(0, slash);
    add_dir(parent);
    dirs[path];
    DirEntry entry;
    entry.attribute = attr_directory;
    entry.name = path.substr(slash + 1);
    entry.date = dos_date(1988, 1, 1);
    dirs[parent].entries.push_back(entry);
}

void FakeDos::add_file(const std::string& path, std::uint64_t size, std::uint16_t date, std::uint16_t time,
                       std::uint8_t attribute) {
    // For a folder the size, date and time given are ignored.
    if (attribute & attr_directory) {
        add_dir(path);
        return;
    }
    std::size_t slash = path.rfind('\\');
    std::string parent = slash == 0 ? "\\" : path.substr(0, slash);
    add_dir(parent);
    DirEntry entry;
    entry.attribute = attribute;
    entry.time = time;
    entry.date = date;
    entry.size = size;
    entry.regular = true;
    // Not a real count of nanoseconds, just a number made of date and time that differs when
    // either does and grows with them.
    entry.modified_ns = static_cast<std::int64_t>(date) << 16 | time;
    entry.name = path.substr(slash + 1);
    dirs[parent].entries.push_back(entry);
}

int FakeDos::read_key() {
    ++keys_read;
    // When the scripted keys run out, Esc is returned, so a loop waiting for input gets a way out
    // instead of hanging. These extra reads are counted in keys_read too.
    if (key_queue.empty()) return key_esc;
    int k = key_queue.front();
    key_queue.pop_front();
    return k;
}

void FakeDos::write_console(std::string_view text) { output.append(text); }

void FakeDos::write_error(std::string_view text) { errors.append(text); }

int FakeDos::current_drive() { return drive; }

void FakeDos::select_drive(int d) {
    if (d >= 0 && d < 26) drive = d;
}

std::string FakeDos::current_directory() { return std::string(1, static_cast<char>('A' + drive)) + ":" + cwd[drive]; }

// Makes a full path from any form a caller may use, by splitting it into parts and joining them
// again. With drive A in \DOCS\OLD, "..\new/x.txt" becomes A:\DOCS\NEW\X.TXT. A path without a
// leading backslash starts from the current folder of the drive it names, or of the current drive.
// Nothing is checked for existence.
std::string FakeDos::resolve(const std::string& raw) const {
    std::string path = raw;
    ascii_upper_case(path.data(), path.data() + path.size());
    std::replace(path.begin(), path.end(), '/', '\\');
    int d = drive;
    if (path.size() >= 2 && path[1] == ':') {
        // The character before the colon must be a letter, since the result is used as an index
        // into cwd.
        d = path[0] - 'A';
        path = path.substr(2);
    }
    std::vector<std::string> parts;
    if (path.empty() || path[0] != '\\') {
        std::string base = cwd[d];
        // Skips the leading backslash; for the root nothing is left and no part is added.
        std::size_t i = 1;
        while (i < base.size()) {
            std::size_t j = base.find('\\', i);
            if (j == std::string::npos) j = base.size();
            parts.push_back(base.substr(i, j - i));
            i = j + 1;
        }
    }
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('\\', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to take off, so a surplus ".." has no effect.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out(1, static_cast<char>('A' + d));
    out += ":";
    // The root alone keeps a closing backslash, which matches the key "\" in dirs.
    if (parts.empty()) out += "\\";
    for (const auto& p : parts) out += "\\" + p;
    return out;
}

Status FakeDos::change_directory(const std::string& path) {
    std::string full = resolve(path);
    int d = full[0] - 'A';
    std::string rest = full.substr(2);
    // Other drives have no folder table, so a change there succeeds for any path. As with the DOS
    // command, the current drive stays the same even when the path names another.
    if (d == 0) {
        auto it = dirs.find(rest);
        if (it == dirs.end()) return Status{ENOENT};
        if (it->second.refuse_enter) return Status{EACCES};
        auto from = dirs.find(cwd[0]);
        // Refuses to leave only for a plain ".."; an absolute path still gets out. On any refusal
        // the current folder is unchanged.
        if (path == ".." && from != dirs.end() && from->second.refuse_leave) return Status{EACCES};
    }
    cwd[d] = rest;
    return Status{};
}

Status FakeDos::enter_directory(const std::string& name) {
    auto it = dirs.find(resolve(name).substr(2));
    // A folder marked as another disk is refused here, while change_directory would still enter
    // it. A missing folder falls through and gets its ENOENT there.
    if (drive == 0 && it != dirs.end() && it->second.other_disk) return Status{EXDEV};
    return change_directory(name);
}

bool FakeDos::drive_ready(int d) { return d >= 0 && d < 26 && ready[d]; }

bool FakeDos::drive_identity(int d, DriveIdentity& out) {
    if (!drive_ready(d)) return false;
    out = identity[d];
    return true;
}

void FakeDos::release_directories() {}

void FakeDos::use_recorded_names(int d, RecordedNames names) { recorded_given.emplace_back(d, std::move(names)); }

Status FakeDos::list_directory(FindBlock& block) {
    if (drive != 0) return Status{ENOENT};
    auto it = dirs.find(cwd[0]);
    if (it == dirs.end()) return Status{ENOENT};
    // Runs before the entries are copied, so a test can change the folder just as it is being
    // listed. It must not take this folder out of dirs, because the iterator is used again below.
    if (it->second.when_listed) it->second.when_listed();
    if (it->second.refuse_list) return Status{EACCES};
    block.entries = it->second.entries;
    // Like a real DOS listing, a folder other than the root begins with its "." and ".." entries.
    if (cwd[0] != "\\") {
        DirEntry dot;
        dot.attribute = attr_directory;
        dot.name = ".";
        block.entries.insert(block.entries.begin(), dot);
        dot.name = "..";
        block.entries.insert(block.entries.begin() + 1, dot);
    }
    return Status{};
}

bool FakeDos::find_label(std::string& out) {
    if (!label) return false;
    out = *label;
    return true;
}

Status FakeDos::write_label(const char* op, const std::string& l) {
    // Refused attempts are recorded as well. With refuse_label_writes at 2, the next two writes
    // fail and the third sets the label.
    label_writes.push_back({op, l});
    if (refuse_label_writes > 0) {
        --refuse_label_writes;
        return Status{EROFS};
    }
    label = l;
    return Status{};
}

Status FakeDos::create_label(const std::string& l) { return write_label("create", l); }

Status FakeDos::rename_label(const std::string& l) { return write_label("rename", l); }

bool FakeDos::disk_uuid(std::string& out) {
    if (!uuid) return false;
    out = *uuid;
    return true;
}

DiskSpace FakeDos::free_space(int) { return space; }

Status FakeDos::delete_file(const std::string& path) {
    guarded.erase(resolve(path));
    return files.erase(resolve(path)) > 0 ? Status{} : Status{ENOENT};
}

Status FakeDos::rename_file(const std::string& from, const std::string& to) {
    auto it = files.find(resolve(from));
    if (it == files.end()) return Status{ENOENT};
    if (!refuse_rename_to.empty() && resolve(to) == resolve(refuse_rename_to)) return Status{EACCES};
    // The text is taken out and the old entry erased before the new one is written, so an existing
    // target is replaced and a rename to the same name keeps its contents.
    std::string data = std::move(it->second);
    files.erase(it);
    files[resolve(to)] = std::move(data);
    guarded.erase(resolve(from));
    // Lets a test see which renames took place between hold_signals and release_signals.
    if (signals_held > 0) renamed_while_held.push_back(resolve(to));
    return Status{};
}

Status FakeDos::sync_directory_of(const std::string&) { return Status{}; }

Status FakeDos::open_read(const std::string& path, std::unique_ptr<TextReader>& reader) {
    auto it = files.find(resolve(path));
    if (it == files.end()) return Status{ENOENT};
    auto fail = read_error_at.find(it->first);
    // Without an entry in read_error_at the reader gets npos, meaning no read error.
    reader = std::make_unique<StringReader>(it->second, fail == read_error_at.end() ? std::string::npos : fail->second);
    return Status{};
}

Status FakeDos::open_locked(const std::string& path, std::unique_ptr<TextReader>& reader, bool wait) {
    // Each try that does not wait uses up one busy lock. A waiting call succeeds at once and
    // leaves the count alone, so a test cannot hang here.
    if (!wait && busy_locks > 0) {
        --busy_locks;
        return Status{EWOULDBLOCK};
    }
    return open_read(path, reader);
}

Status FakeDos::create_file(const std::string& path, std::unique_ptr<TextWriter>& writer) {
    std::string full = resolve(path);
    auto limit = write_limit.find(full);
    // An existing file is refused before its limit is looked at. A negative limit refuses the
    // creation itself, while 0 lets the file be made and fails its first bytes.
    if (files.count(full)) return Status{EEXIST};
    if (limit != write_limit.end() && limit->second < 0) return Status{EACCES};
    // The entry appears now, so the file exists and is empty before anything is written.
    std::string& target = files[full];
    writer = std::make_unique<StringWriter>(target, limit == write_limit.end() ? -1 : limit->second);
    return Status{};
}

// Replaces an old file where create_file would refuse it. The name is guarded before the file is
// made, and the guard is taken back if that fails.
Status FakeDos::create_scratch(const std::string& path, const TextReader*, std::unique_ptr<TextWriter>& writer) {
    std::string full = resolve(path);
    guarded.insert(full);
    files.erase(full);
    Status created = create_file(path, writer);
    if (!created) guarded.erase(full);
    return created;
}

Status FakeDos::link_scratch(const std::string& from, const std::string& path) {
    std::string full = resolve(path);
    // The old target goes first, so it is lost even when the link then fails.
    files.erase(full);
    auto it = files.find(resolve(from));
    if (it == files.end()) return Status{ENOENT};
    if (refuse_links) return Status{EPERM};
    // Copies the text, so later writes to one name do not show under the other, as they would with
    // a real hard link.
    files[full] = it->second;
    guarded.insert(full);
    return Status{};
}

// A count and not a flag, so holds can nest; each needs its own release.
void FakeDos::hold_signals() { ++signals_held; }

void FakeDos::release_signals() { --signals_held; }

std::uint32_t FakeDos::base_memory() { return memory; }

void FakeDos::read_contents(const std::vector<ContentFile>& list, std::vector<ContentRead>& results) {
    // Gives one result for each file, in the order of the list, which is how callers can pair
    // them.
    results.clear();
    for (const ContentFile& file : list) {
        const std::string path(file.host_path);
        contents_asked.push_back(path);
        auto scripted = content_reads.find(path);
        if (scripted != content_reads.end()) {
            results.push_back(scripted->second);
            continue;
        }
        // Built from path and size, so two files are not taken for copies of each other unless the
        // test scripts the same result for both.
        results.push_back(fake_content(path + ":" + std::to_string(file.size)));
    }
    if (when_contents_read) when_contents_read();
}

ContentRead fake_content(const std::string& contents) {
    ContentRead r;
    r.outcome = ContentRead::read;
    std::size_t h = std::hash<std::string>{}(contents);
    // The shift is done before the exclusive or. The hash's 8 bytes are repeated to fill the
    // digest, and mixing in the index keeps the repeats from being equal: bytes 0 and 8 differ by
    // the bit of value 8. Equal contents give equal digests within a run.
    for (std::size_t i = 0; i < r.digest.size(); ++i) r.digest[i] = static_cast<std::uint8_t>(h >> (8 * (i % 8)) ^ i);
    return r;
}
