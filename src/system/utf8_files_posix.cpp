// UTF-8 names as they stand: the system takes bytes.
#include "system/utf8_files.h"

namespace species_scores {

std::filesystem::path path_of(const std::string& utf8_name) { return std::filesystem::path(utf8_name); }

std::FILE* open_file(const std::string& utf8_name, const char* mode) { return std::fopen(utf8_name.c_str(), mode); }

// The x makes fopen fail with EEXIST when the name is taken, where plain "w+" would empty that
// file.
std::FILE* create_new_file(const std::string& utf8_name) { return std::fopen(utf8_name.c_str(), "w+x"); }

std::FILE* open_temporary_file() { return std::tmpfile(); }

void use_binary_mode(std::FILE*) {}

// The range stops at argc, before the null pointer that ends argv.
std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

} // namespace species_scores
