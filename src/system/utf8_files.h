// Files named by UTF-8 text, as the program takes names from a terminal,
// a table or the command line: Windows opens them through its
// wide-character interface, other systems as they stand. Files are always
// opened in binary mode, so that what is written is the same everywhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace species_scores {

// The name as a path of the file system.
std::filesystem::path path_of(const std::string& utf8_name);

// fopen's modes, read in binary.
std::FILE* open_file(const std::string& utf8_name, const char* mode);

// Creates a file that must not exist yet, for reading and writing; errno
// is EEXIST when it does.
std::FILE* create_new_file(const std::string& utf8_name);

// A temporary file, removed when closed.
std::FILE* open_temporary_file();

// The program's arguments as UTF-8 text (Windows passes them to main in
// the ANSI code page, which cannot hold every name).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Reads or writes a standard stream byte for byte (Windows translates
// line ends in text mode).
void use_binary_mode(std::FILE* stream);

} // namespace species_scores
