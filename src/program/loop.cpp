// The disk loop: one disk after another until Esc, each read whole before
// the catalogue is rewritten through the scratch file.
#include "catalogue/catalogue.hpp"
#include "contents/contents.hpp"
#include "disk/disk.hpp"
#include "names/names.hpp"
#include "platform/platform.hpp"
#include "program/program.hpp"

namespace {

char upper_key(int key) {
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    return static_cast<char>(key);
}

// The second name the backup is made under before it replaces the old one.
std::string temporary_path() { return options.catalog_base + ".$$$"; }

// Drops the scratch and temporary files of an update that is not made.
void drop_update() {
    dos->delete_file(catalog_paths.scratch_path);
    dos->delete_file(catalog_paths.names_scratch_path);
    dos->delete_file(catalog_paths.sum_scratch_path);
    dos->delete_file(temporary_path());
}

// Drops the update and says which file could not be written, and why.
void abandon_update(const std::string& unwritten, Status why) {
    report_catalog_unwritten(unwritten, why);
    drop_update();
}

// Opens the catalogue for the merge, locked against every other run until
// catalog_in is closed.
Status open_catalog() {
    const std::string& path = catalog_paths.catalog_path;
    Status opened = dos->open_locked(path, catalog_in, false);
    if (opened.busy()) {
        print("Waiting for %s...", path.c_str());
        opened = dos->open_locked(path, catalog_in, true);
        if (opened) print("done\n");
    }
    return opened;
}

// Step 1: the merged catalogue written whole to the scratch file.
bool finish_scratch() {
    // A catalogue whose reading broke off would lose every line after the
    // break: the update is dropped.
    Status read = catalog_in->read_error();
    Status written = catalog_out->close();
    catalog_out.reset();
    if (!read) {
        report_catalog_unread(catalog_paths.catalog_path, read);
        drop_update();
        return false;
    }
    if (!written) abandon_update(catalog_paths.scratch_path, written);
    return bool(written);
}

// Step 2: the catalogue becomes the backup as well, through a second name
// renamed over the old backup, so that the backup's name always holds a
// complete catalogue.
bool make_backup() {
    const std::string temporary = temporary_path();
    if (Status linked = dos->link_scratch(catalog_paths.catalog_path, temporary); !linked) {
        abandon_update(temporary, linked);
        return false;
    }
    if (Status renamed = dos->rename_file(temporary, catalog_paths.backup_path); !renamed) {
        abandon_update(catalog_paths.backup_path, renamed);
        return false;
    }
    return true;
}

}  // namespace

bool write_update_scratch(const std::string& path, const std::string& scratch_path, std::unique_ptr<TextReader> old,
                          const std::function<bool(TextReader* old, TextWriter& out, std::size_t& written)>& merge,
                          bool& have_lines) {
    std::unique_ptr<TextWriter> out;
    Status created = dos->create_scratch(scratch_path, old ? old.get() : catalog_in.get(), out);
    if (!created) {
        report_catalog_unwritten(scratch_path, created);
        return false;
    }
    out->keep_lf_line_ends();
    std::size_t written = 0;
    const bool whole = merge(old.get(), *out, written);
    const Status read = old ? old->read_error() : Status{};
    old.reset();
    const Status closed = out->close();
    out.reset();
    if (!whole || !closed) {
        dos->delete_file(scratch_path);
        if (!whole) {
            report_catalog_unread(path, read);
        } else {
            report_catalog_unwritten(scratch_path, closed);
        }
        return false;
    }
    have_lines = written > 0;
    if (!have_lines) dos->delete_file(scratch_path);
    return true;
}

bool install_update_scratch(const std::string& path, const std::string& scratch_path, bool have_lines, bool existed) {
    Status done = have_lines ? dos->rename_file(scratch_path, path) : existed ? dos->delete_file(path) : Status{};
    if (!done) {
        dos->delete_file(scratch_path);
        report_catalog_unwritten(path, done);
    }
    return bool(done);
}

namespace {

// Step 1 for the names file: its new text beside the scratch file.
bool finish_names_scratch(const NamesMerge& names) {
    if (write_names_scratch(names)) return true;
    drop_update();
    return false;
}

// Step 1 for the checksum file, where the update rewrites it.
bool finish_sums_scratch(const SumsRewrite* sums, const std::function<bool(TextReader&)>* unchanged) {
    if (sums == nullptr || write_sums_scratch(*sums, unchanged)) return true;
    drop_update();
    return false;
}

// Step 3: the checksum file's and the names file's new texts in place,
// then the scratch file becomes the catalogue: one step for the signals
// that end a run, so that none leaves a new file of the set beside the old
// catalogue.
bool install_scratch(bool with_sums) {
    const CatalogPaths& p = catalog_paths;
    dos->hold_signals();
    bool installed = !with_sums || install_sums_file();
    if (installed) installed = install_names_file();
    if (installed) {
        if (Status renamed = dos->rename_file(p.scratch_path, p.catalog_path); !renamed) {
            // The catalogue is as it was, and the backup a copy of it.
            report_catalog_unwritten(p.catalog_path, renamed);
            installed = false;
        }
    }
    if (installed) {
        // The new set is in place; a folder that cannot be synced may not
        // keep it through a crash, so the run does not end as a success.
        if (Status synced = dos->sync_directory_of(p.catalog_path); !synced) {
            report_failure(p.catalog_path, synced);
            exit_status = 1;
        }
    } else {
        drop_update();
    }
    dos->release_signals();
    return installed;
}

// Measures and walks the disk in the current drive; false when the disk
// was not read (its records are then dropped: nothing of it is merged).
// Its entries are named as at its last update (names_path).
bool read_disk(int drive, const std::string& names_path, int start_drive, const std::string& start_directory) {
    use_recorded_aliases(drive, names_path);
    print("Calculating space...");
    free_bytes = disk_free_bytes();
    print("done\n");

    print("Scanning files...");
    file_count = 0;
    clear_disk_sums();
    WalkResult walked = walk_directory(0);
    // Its files are read as the walk found them, names and all.
    if (walked == WalkResult::read && contents_mode != ContentsMode::none &&
        !read_disk_contents(drive, path_from_start(catalog_paths.sum_path, start_drive, start_directory)))
        walked = WalkResult::not_read;
    forget_recorded_aliases(drive);
    switch (walked) {
    case WalkResult::read: return true;
    case WalkResult::not_read:
        drop_records();
        report_drive_not_ready(options.drive_letter);
        return false;
    }
    return false;
}

// With the disk read, goes back where the program started (so a relative
// catalogue base is found again) and merges the disk into the catalogue.
void update_catalog(int start_drive, const std::string& start_directory) {
    print("\n\n\aDone!  Remove this floppy and insert next while I work\n\n");

    print("Reset drive and sub-directory...");
    dos->select_drive(start_drive);
    dos->change_directory(start_directory);

    print("done\nSorting...");
    sort_records();
    print("done\n");

    // This disk's lines in place of its old ones.
    auto names = [](TextReader* old, TextWriter& out, std::size_t& written) {
        walk_names.sort();
        bool whole = merge_names(old, std::string_view(volume_label, label_width), escaped(volume_identity), walk_names,
                                 out, written);
        walk_names.clear();
        return whole;
    };
    auto merge = [] {
        update_disk_list();
        update_file_list();
        report_findings();
    };
    // Another run may have merged a look-alike disk since the label was
    // settled: this disk would take its place. What its reading found is
    // still said first.
    auto check = [] {
        if (!label_taken_meanwhile(catalog_paths.names_path)) return true;
        drop_records();
        report_findings();
        print("\nLabel %s belongs to another disk in the catalog, catalog left as it was\n", volume_label);
        note_disk_not_merged();
        return false;
    };
    const SumsRewrite sums = [](TextReader* old, TextWriter& out, std::size_t& written) {
        return merge_sums(old, std::string_view(volume_label, label_width), out, written);
    };
    // A rescan that changes none of the disk's checksums leaves the file.
    const std::function<bool(TextReader&)> unchanged = [](TextReader& old) {
        return sums_unchanged(old, std::string_view(volume_label, label_width));
    };
    if (update_catalog_file(check, merge, names, disk_sums.active ? &sums : nullptr, &unchanged))
        print("\nDone with %s\n", volume_label);
    walk_names.clear();  // used, or not to be used: the update is over
    clear_disk_sums();
}

}  // namespace

// Replaces the catalogue by the merged scratch file, keeping the old one as
// the backup; at every moment each name holds a complete catalogue. The
// lock taken when the catalogue was opened is held throughout.
bool update_catalog_file(const std::function<bool()>& check, const std::function<void()>& merge,
                         const NamesMerge& names, const SumsRewrite* sums,
                         const std::function<bool(TextReader& old)>* sums_unchanged) {
    const CatalogPaths& p = catalog_paths;
    if (Status opened = open_catalog(); !opened) {
        print("\n\nVery strange, cannot open %s for reading...\n\n", p.catalog_path.c_str());
        report_failure(p.catalog_path, opened);
        abort_program();
    }
    if (check && !check()) {
        catalog_in.reset();
        return false;
    }
    // A fresh scratch file, with the rights of the catalogue it will
    // replace.
    if (Status created = dos->create_scratch(p.scratch_path, catalog_in.get(), catalog_out); !created) {
        catalog_in.reset();
        print("\n\nCannot open %s for writing...\n", p.scratch_path.c_str());
        report_failure(p.scratch_path, created);
        abort_program();
    }
    merge();
    const bool replaced = finish_scratch() && finish_names_scratch(names) &&
                          finish_sums_scratch(sums, sums_unchanged) && make_backup() &&
                          install_scratch(sums != nullptr);
    catalog_in.reset();  // and with it the lock
    return replaced;
}

void catalog_disk(char key) {
    print("\x1b[2J");
    print("Logging in drive %c, ", options.drive_letter);
    const int drive = options.drive_letter - 'A';
    // An absent drive would make the walk read whatever directory is
    // current, and a matching label would then wipe a real disk's entries.
    if (!dos->drive_ready(drive)) {
        std::vector<std::string> disks = dos->several_disks(drive);
        if (disks.empty()) {
            report_drive_not_ready(options.drive_letter);
            if (std::string why = dos->not_ready_reason(drive); !why.empty()) dos->write_error("quarv: " + why + "\n");
        } else {
            // Which disk is meant is not for the program to guess.
            print("\nDrive %c: holds more than one disk, disk skipped\n", options.drive_letter);
            for (const std::string& disk : disks) print("  %s\n", disk.c_str());
            note_disk_not_merged();
        }
        return;
    }
    const int start_drive = dos->current_drive();
    const std::string start_directory = dos->current_directory();

    dos->select_drive(drive);
    print("and root directory...");
    print(" %lu ", static_cast<unsigned long>(memory_figure()));
    dos->change_directory("\\");

    print("done\nReading Volume Label...");
    const std::string names_path = path_from_start(catalog_paths.names_path, start_drive, start_directory);
    read_volume_label(key);
    if (volume_label[0] != '\0')
        keep_label_to_its_disk(names_path, path_from_start(catalog_paths.catalog_path, start_drive, start_directory));
    print("done\n");

    // An empty label: the user aborted, the disk is skipped.
    if (volume_label[0] != '\0' && read_disk(drive, names_path, start_drive, start_directory))
        update_catalog(start_drive, start_directory);

    dos->select_drive(start_drive);
    dos->change_directory(start_directory);
}

void disk_loop() {
    for (;;) {
        // Between disks nothing of any drive is held open: the next disk
        // is looked up afresh, and a stick can be unmounted meanwhile.
        dos->release_directories();
        print("\nInsert disk, then (F)orce, <Space>, or <Esc> ->");
        char key = upper_key(dos->read_key());
        if (key == key_esc) {
            print("\n\nDone\n\n");
            if (options.cross_reference) print("Cross reference function disabled in this version.\n\n");
            end_program();
        }
        if (options.force_new_label) key = 'F';
        catalog_disk(key);
    }
}
