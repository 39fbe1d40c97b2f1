// The catalogue's case setting and the update's streams.
#include "catalogue/catalogue.hpp"

bool upper_case_output = false;
std::unique_ptr<TextReader> catalog_in;
std::unique_ptr<TextWriter> catalog_out;
std::string line_buffer;
bool catalog_ended = false;
