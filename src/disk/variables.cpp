// The disk's results, rewritten for every disk.
#include "disk.hpp"

char volume_label[12];
std::uint64_t free_bytes = 0;
FileRecord** record_table = nullptr;
std::uint16_t file_count = 0;
std::uint16_t max_files = 0;
bool disk_unreadable = false;
