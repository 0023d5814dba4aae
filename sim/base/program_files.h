// Where this program's own files are: the images, the helper scripts, the
// example scenarios. Nothing of a build tree or an install prefix is built
// into the program; both are found from the program's own file
// (/proc/self/exe), so either can be moved or renamed and still works.
//
// In a build tree every program sits one folder below the tree's top (bin/,
// tests/, fuzz/), beside the tree's CMakeCache.txt, which also names the
// source tree. Installed, the program is in the prefix's bin/ and its files
// are under lib/linkinit/ (the i686 images and helpers) and
// share/linkinit/ (the examples); the folders, relative to bin/, are fixed
// at configure time from GNUInstallDirs.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// The folder of the running program; empty when /proc/self/exe cannot be read.
std::string program_dir();

// The build tree the program runs from, or empty when it runs installed.
std::string build_tree();

// The source tree that build tree was configured from, or empty.
std::string source_tree();

// `path` below the build tree when the program runs from one, else `installed`
// below the install's lib/linkinit/.
std::string built_or_installed_lib_file(std::string_view path, std::string_view installed);

// `path` below the source tree when the program runs from a build tree, else
// `installed` below the install's share/linkinit/.
std::string source_or_installed_data_file(std::string_view path, std::string_view installed);

}  // namespace sim
