// The catalogue-wide options: which of them the command line gives, and
// whether they go together.
#include "catalogue/catalogue.hpp"
#include "queries/queries.hpp"

namespace {

// Each option is looked up by name in one table, merged into a QueryRequest by take_query_option,
// and the finished request is dispatched by run_query to the function for its kind. The request
// carries the state between calls: a second option is judged against the kind and value the
// earlier ones left there. check_query_options has to wait until all options are taken, as --disk
// may come before the option it narrows.
struct Known {
    const char* name;
    QueryRequest::Kind kind;  // none: --disk
    bool takes_value;
};
const Known known[] = {
    {"--find", QueryRequest::find, true},
    {"--disks", QueryRequest::disks, false},
    {"--duplicates", QueryRequest::duplicates, false},
    {"--remove", QueryRequest::remove, true},
    {"--tree", QueryRequest::tree, true},
    {"--copies", QueryRequest::copies, false},
    {"--only-on", QueryRequest::only_on, true},
    {"--manifest", QueryRequest::manifest, true},
    {"--disk", QueryRequest::none, true},
};

// Indexed by the numeric value of the kind, so the order must follow the enum's; a kind added or
// moved there without a change here gives a wrong name or a read past the end.
const char* const request_names[] = {"",       "--find",   "--disks",   "--duplicates", "--remove",
                                     "--tree", "--copies", "--only-on", "--manifest"};

// Matches the whole name with case: "--Find" or "--fin" gives null. The result points into the
// static table and stays valid.
const Known* known_option(std::string_view name) {
    for (const Known& k : known)
        if (name == k.name) return &k;
    return nullptr;
}

}  // namespace

const char query_options_help[] =
    "  --find PATTERN   search the catalogue by the files' real names (or, for\n"
    "                   a PATTERN with a /, real paths) instead of cataloguing,\n"
    "                   as in: quarv --find '*.jpeg' '-d:\\cat\\disks'\n"
    "                   A PATTERN without a / matches file names only: the\n"
    "                   files of a folder Urlaub are found by '*/urlaub/*',\n"
    "                   not by '*urlaub*'\n"
    "  --disks          list the catalogue's disks: files, bytes, identity\n"
    "  --duplicates     list the files the catalogue holds more than once\n"
    "  --disk LABEL     with --find, --duplicates or --copies: only that disk's\n"
    "                   files\n"
    "  --remove LABEL   take a disk out of the catalogue (its backup is kept)\n"
    "  --tree LABEL     list a disk's folders, each with the files and bytes in\n"
    "                   it and below it\n"
    "  --copies         list the files with the same contents (checksums)\n"
    "  --only-on LABEL  list the files of a disk that no other disk holds\n"
    "                   (status 0: all are elsewhere, 1: some are not)\n"
    "  --manifest LABEL a disk's checksums, for sha256sum -c in its folder\n"
    "                   A LABEL names the disk whose label it is, case ignored\n";

const char* query_option_name(QueryRequest::Kind kind) { return request_names[kind]; }

// For an unknown name takes_value keeps what the caller had in it.
bool is_query_option(std::string_view name, bool& takes_value) {
    const Known* k = known_option(name);
    if (k != nullptr) takes_value = k->takes_value;
    return k != nullptr;
}

// The request changes only on success and the refusal is written only on failure, so a refused
// option leaves the earlier ones in place.
bool take_query_option(QueryRequest& request, std::string_view name, const std::string& value, std::string& refusal) {
    const Known* k = known_option(name);
    if (k == nullptr) {
        refusal = "unknown option '" + std::string(name) + "'";
        return false;
    }
    // Leaves the kind alone, which lets --disk stand before or after its partner; given twice, the
    // last label wins.
    if (k->kind == QueryRequest::none) {
        request.one_disk = true;
        request.disk = value;
        return true;
    }
    // Another of them given too is refused; the same one again: the last
    // one wins.
    if (request.kind != QueryRequest::none && request.kind != k->kind) {
        refusal = std::string("options '") + request_names[request.kind] + "' and '" + request_names[k->kind] +
                  "' cannot be given together";
        return false;
    }
    // Two disks to remove: which one was meant is not known.
    if (k->kind == QueryRequest::remove && request.kind == QueryRequest::remove &&
        typed_label(request.value) != typed_label(value)) {
        // Labels that typed_label makes equal count as one disk and pass, the later spelling being
        // kept.
        refusal = "option '--remove' given for two disks, '" + request.value + "' and '" + value + "'";
        return false;
    }
    request.kind = k->kind;
    request.value = value;
    return true;
}

// A --disk on its own is refused as well, since the kind is then still none.
bool check_query_options(const QueryRequest& request, std::string& refusal) {
    if (request.one_disk && request.kind != QueryRequest::find && request.kind != QueryRequest::duplicates &&
        request.kind != QueryRequest::copies) {
        refusal = "option '--disk' goes with '--find', '--duplicates' or '--copies' only";
        return false;
    }
    return true;
}

int run_query(const QueryRequest& request, std::vector<std::string>& arguments) {
    // Null means no --disk was given, which keeps that apart from an empty label. The pointer is
    // into the request, which must outlive the call.
    const std::string* disk = request.one_disk ? &request.disk : nullptr;
    switch (request.kind) {
    case QueryRequest::find: return run_find(request.value, disk, arguments);
    case QueryRequest::disks: return run_disks(arguments);
    case QueryRequest::duplicates: return run_duplicates(disk, arguments);
    case QueryRequest::remove: return run_remove(request.value, arguments);
    case QueryRequest::tree: return run_tree(request.value, arguments);
    case QueryRequest::copies: return run_copies(disk, arguments);
    case QueryRequest::only_on: return run_only_on(request.value, arguments);
    case QueryRequest::manifest: return run_manifest(request.value, arguments);
    case QueryRequest::none: break;
    }
    return 0;
}
