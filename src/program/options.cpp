// The command line's options that the host hands on to the program, and
// what --help says of the program's own arguments.
#include "program/program.hpp"

namespace {

// The defaults told here, drive A and c:\quarv, repeat the initial values in Options; a change to
// either belongs in both.
const char arguments_text[] =
    "Program arguments:\n"
    "  d:               the drive whose disks are catalogued, A through F\n"
    "                   (colon required; A: when not given)\n"
    "  -d:path\\file     drive, path and name of the catalogue, without the\n"
    "                   extension (c:\\quarv when not given: c:\\quarv.cat)\n"
    "  f                force a prompt for a new label on every disk\n"
    "  x                force a cross-reference list (after the last disk)\n"
    "  u                force all upper case in the catalogue\n"
    "  The letters f, x and u may be given together, as in fxu.\n";

// The options of cataloguing itself.
const char contents_options_help[] =
    "  --checksums      while cataloguing, record every file's SHA-256 in the\n"
    "                   checksum file beside the catalogue (base.sum)\n"
    "  --verify         as --checksums, and read every file again: Bad: for\n"
    "                   contents changed under the same date and size,\n"
    "                   Unreadable: for a file that cannot be read (status 4)\n";

// Shared by knows and take so that both claim the same names. A name added here without its own
// case in take would act as plain --checksums.
bool is_contents_option(std::string_view name) { return name == "--checksums" || name == "--verify"; }

}  // namespace

// The two contents options are flags without a value; any other name is left to the queries to
// recognise.
bool CommandOptions::knows(std::string_view name, bool& takes_value) const {
    if (is_contents_option(name)) {
        takes_value = false;
        return true;
    }
    return is_query_option(name, takes_value);
}

bool CommandOptions::take(std::string_view name, const std::string& value, std::string& refusal) {
    if (is_contents_option(name)) {
        checksums = true;
        // Both fields are then true, so code choosing a mode has to test verify before checksums,
        // as main does.
        if (name == "--verify") verify = true;
        return true;
    }
    return take_query_option(query, name, value, refusal);
}

// take sees one option at a time, so a clash between two shows only here, in the fields they left.
// Testing checksums covers --verify too.
bool CommandOptions::check(std::string& refusal) const {
    if (checksums && query.kind != QueryRequest::none) {
        // With both flags given, the message names --verify.
        refusal = std::string("option '") + (verify ? "--verify" : "--checksums") +
                  "' goes with cataloguing only, not with '" + query_option_name(query.kind) + "'";
        return false;
    }
    return check_query_options(query, refusal);
}

std::string_view CommandOptions::options_help() const {
    // Static because the returned view points into this string, which has to outlive the call; it
    // is joined once, on the first call.
    static const std::string help = std::string(query_options_help) + contents_options_help;
    return help;
}

std::string_view CommandOptions::arguments_help() const { return arguments_text; }

// The disk loop reads keys and rewrites the catalogue; of the queries, a
// removal rewrites it.
bool CommandOptions::rewrites() const { return query.kind == QueryRequest::none || query.kind == QueryRequest::remove; }
