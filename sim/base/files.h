// Files the tools read and write, the one place that opens them.
//
// Reading: read_input_file(path, what) returns the whole file, or throws
// InputError naming the path and `what` ("scenario file", "dump"): missing,
// unreadable, a directory, or larger than the limit (kInputLimit unless
// given; an image passes its flash size). A regular file is measured before
// it is read; a device or pipe is read up to the limit and no further. "-"
// is standard input.
//
// Writing: before anything runs, check_paths(inputs, outputs) refuses an
// output that cannot be written or that is one of the inputs (or another
// output); then write_output_file(path, bytes) writes the whole file or
// leaves the old one in place:
//   - "-", or a path that is the command's own standard output (/dev/stdout,
//     /proc/self/fd/1), goes to standard output;
//   - a path that is not a regular file (a device, a FIFO) is written directly;
//   - a symlink is followed, and its target is replaced;
//   - a regular file is replaced atomically (a temporary beside it, then a
//     rename), keeping its mode; a new file gets 0666 under the umask;
//   - a read-only file is refused.
// check_paths throws InputError (bad input); write_output_file throws
// OutputError when the writing itself fails (a full disk, an I/O error).
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/base/error.h"

namespace sim {

// Far above any real scenario or dump: what is larger is a mistake, such as /dev/zero.
constexpr size_t kInputLimit = size_t(64) << 20;

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string read_input_file(const std::string& path, std::string_view what, size_t limit = kInputLimit);

// `inputs` may name "-" (standard input, compared with the outputs when it is
// redirected from a file) or files that do not exist (their reader reports those).
void check_paths(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

void write_output_file(const std::string& path, std::string_view bytes);

// True when write_output_file(path) would write to standard output: "-", or
// the command's own standard output under another name (/dev/stdout,
// /proc/self/fd/1, the file it is redirected to). A command that prints a
// document there cannot take a second output at that path.
bool goes_to_standard_output(const std::string& path);

// The same rules for a file that must be a regular one (a file QEMU maps):
// "-", standard output, a device or a FIFO is refused with InputError. fill
// writes the new file through its descriptor (seeking, leaving holes) and
// returns false with errno set when it fails; the old file stays in place.
void write_regular_output_file(const std::string& path, const std::function<bool(int fd)>& fill);

}  // namespace sim
