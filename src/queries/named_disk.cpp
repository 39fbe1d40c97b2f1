// The disk of the disk list that a label given on the command line names:
// the label as a typed one would be, else the one disk equal to it as real
// names are compared.
#include "catalogue/catalogue.hpp"
#include "platform/dos_names.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// A label in the form labels are compared in ignoring case: trailing
// blanks dropped, then folded as real names are (bytes with ASCII case
// ignored where it is no UTF-8).
void folded_label(std::string_view label, std::string& folded) {
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    if (!unicode_fold(label, folded)) {
        folded.assign(label);
        ascii_lower_case(folded.data(), folded.data() + folded.size());
    }
}

}  // namespace

DiskNaming::DiskNaming(std::string_view given) : given_(given), typed_(typed_label(given)) {
    folded_label(given.substr(0, utf8_cut(given, label_width)), folded_);
}

void DiskNaming::disk_line(std::string_view line) {
    if (line.empty() || ends_disk_list(line) || exact_) return;
    const std::string_view label = line.substr(0, std::min(line.size(), label_width));
    const std::string typed = typed_label(label);
    if (typed == typed_) {
        exact_ = true;
        label_.assign(label);
        return;
    }
    folded_label(label, probe_);
    if (probe_ != folded_) return;
    if (!alike_) {
        alike_ = true;
        alike_label_.assign(label);
    } else if (typed != typed_label(alike_label_)) {
        several_ = true;
    }
}

DiskNaming::Outcome DiskNaming::outcome() const {
    if (exact_) return one;
    if (!alike_) return none;
    return several_ ? several : one;
}

const std::string& DiskNaming::label() const { return exact_ ? label_ : alike_label_; }

std::string DiskNaming::key() const {
    std::string key = typed_label(label());
    return key;
}

std::string DiskNaming::refusal() const {
    switch (outcome()) {
    case one: return "";
    case none: return "quarv: no disk " + given_ + " in the catalog\n";
    case several: return "quarv: " + given_ + " names more than one disk in the catalog\n";
    }
    return "";
}
