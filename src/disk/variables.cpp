// The disk's results, rewritten for every disk (declared in the shared
// block of catalogue.hpp).
#include "disk/disk.hpp"

#include <algorithm>

char volume_label[label_width + 1];
std::string volume_identity;
std::uint64_t free_bytes = 0;
FileRecord** record_table = nullptr;
// Doubles as the index of the last record, since add_record raises it before storing; slot 0 holds
// no record.
std::uint32_t file_count = 0;
std::uint32_t max_files = 0;
// Slots allocated and cleared so far, at most max_files.
std::uint32_t record_slots = 0;
std::vector<std::string> unread_directories;
NameLines walk_names;

namespace {

// Slots taken at first; the table doubles from there.
constexpr std::uint32_t first_slots = 1024;

void clear_slots(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) record_table[i] = nullptr;
}

}  // namespace

bool allocate_record_table() {
    record_slots = std::min(max_files, first_slots);
    // Counts all max_files slots at once, so later growth leaves the memory figure unchanged.
    record_table = static_cast<FileRecord**>(
        heap_alloc_counted(sizeof(FileRecord*) * std::size_t{max_files}, sizeof(FileRecord*) * record_slots));
    if (record_table == nullptr) return false;
    clear_slots(0, record_slots);
    return true;
}

bool record_table_room(std::uint32_t slot) {
    if (slot < record_slots) return true;
    if (slot >= max_files || record_table == nullptr) return false;
    // Slot 1024 asked of 1024 slots gives 2048, or 1500 if max_files is 1500.
    std::uint32_t slots = std::min(max_files, std::max(slot + 1, record_slots * 2));
    void* grown = heap_resize(record_table, sizeof(FileRecord*) * std::size_t{slots});
    // The old table and its records stay valid, as record_table is not yet overwritten.
    if (grown == nullptr) return false;
    record_table = static_cast<FileRecord**>(grown);
    // The added slots come unset; record_slots must still hold the old count, which marks where
    // they begin.
    clear_slots(record_slots, slots);
    record_slots = slots;
    return true;
}
