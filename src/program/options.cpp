// The command line's options that the host hands on to the program, and
// what --help says of the program's own arguments.
#include "program/program.hpp"

namespace {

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

}  // namespace

bool CommandOptions::knows(std::string_view name, bool& takes_value) const {
    return is_query_option(name, takes_value);
}

bool CommandOptions::take(std::string_view name, const std::string& value, std::string& refusal) {
    return take_query_option(query, name, value, refusal);
}

bool CommandOptions::check(std::string& refusal) const { return check_query_options(query, refusal); }

std::string_view CommandOptions::options_help() const { return query_options_help; }

std::string_view CommandOptions::arguments_help() const { return arguments_text; }

// The disk loop reads keys and rewrites the catalogue; of the queries, a
// removal rewrites it.
bool CommandOptions::rewrites() const { return query.kind == QueryRequest::none || query.kind == QueryRequest::remove; }
