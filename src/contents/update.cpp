// The checksum file's share of a catalogue update, beside the names file's.
#include "contents/contents.hpp"
#include "program/program.hpp"

namespace {

bool sums_have_lines = false;  // the new text has lines: it replaces the file
bool sums_existed = false;     // there is a checksum file to replace or remove
bool sums_kept = false;        // the file holds the new text already

}  // namespace

bool write_sums_scratch(const SumsMerge& merge, const std::function<bool(TextReader& old)>* unchanged) {
    const CatalogPaths& p = catalog_paths;
    std::unique_ptr<TextReader> old;
    Status opened = open_sum_file(p.sum_path, old);
    sums_existed = bool(opened);
    sums_kept = false;
    if (!opened && !opened.missing()) {
        report_catalog_unread(p.sum_path, opened);
        return false;
    }
    // An unchanged disk's rescan writes nothing for it.
    if (old && unchanged != nullptr) {
        if ((*unchanged)(*old)) {
            sums_kept = true;
            return true;
        }
        if (old->failed()) {
            report_catalog_unread(p.sum_path, old->read_error());
            return false;
        }
        old.reset();
        opened = open_sum_file(p.sum_path, old);
        if (!opened) {
            report_catalog_unread(p.sum_path, opened);
            return false;
        }
    }
    return write_update_scratch(p.sum_path, p.sum_scratch_path, std::move(old), merge, sums_have_lines);
}

bool install_sums_file() {
    const CatalogPaths& p = catalog_paths;
    if (sums_kept) return true;
    return install_update_scratch(p.sum_path, p.sum_scratch_path, sums_have_lines, sums_existed);
}
