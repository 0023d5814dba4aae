#include "sim/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

namespace sim {

namespace {

std::string size_text(size_t n) {
  if (n >= (size_t(1) << 20) && n % (size_t(1) << 20) == 0) return std::to_string(n >> 20) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + " bytes";
}

std::string article(std::string_view what) {
  const char c = what.empty() ? 'x' : what[0];
  return (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' ? "an " : "a ") + std::string(what);
}

[[noreturn]] void refuse_input(const std::string& name, const std::string& why) { throw InputError(name + ": " + why); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The command's own standard output under another name, such as /dev/stdout.
bool is_standard_output(const std::string& path) {
  struct stat p, out;
  return ::stat(path.c_str(), &p) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && same_file(p, out);
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symlinks ends at, which need not exist yet.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return path;
    target.resize(size_t(n));
    path = target[0] == '/' ? target : parent_of(path) + "/" + target;
  }
  return path;
}

[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
  throw InputError(path + ": cannot write: " + why);
}

// What can be known before writing: the path names something writable, or a
// new file in a directory that can take it.
void check_output(const std::string& path) {
  if (path == "-" || is_standard_output(path)) return;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) cannot_write(path, std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) {
      if (::access(path.c_str(), W_OK) != 0) cannot_write(path, std::strerror(errno));
      return;
    }
    // Root may write any file; a file without a write bit is still one the user meant to keep.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) cannot_write(path, "the file is read-only");
  } else if (errno != ENOENT) {
    cannot_write(path, std::strerror(errno));
  }
  const std::string dir = parent_of(follow_links(path));
  struct stat d;
  if (::stat(dir.c_str(), &d) != 0) cannot_write(path, std::strerror(errno));
  if (!S_ISDIR(d.st_mode)) cannot_write(path, std::strerror(ENOTDIR));
  if (::access(dir.c_str(), W_OK | X_OK) != 0) cannot_write(path, std::strerror(errno));
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

[[noreturn]] void write_failed(const std::string& path, int err) {
  throw OutputError(path + ": write error: " + std::strerror(err));
}

void write_standard_output(std::string_view bytes) {
  std::cout.write(bytes.data(), std::streamsize(bytes.size()));
  std::cout.flush();
  if (!std::cout) write_failed("standard output", errno ? errno : EIO);
}

// A device or FIFO takes the bytes as they come; it cannot be replaced.
void write_in_place(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) write_failed(path, errno);
  const bool ok = write_all(fd, bytes);
  const int err = errno;
  if (::close(fd) != 0 && ok) write_failed(path, errno);
  if (!ok) write_failed(path, err);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary beside the file, then a rename: a reader sees the old file or
// the new one, never half of one.
void replace_atomically(const std::string& path, const std::string& target, const std::function<bool(int)>& fill) {
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  const std::string dir = parent_of(target);
  const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::string tmp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) write_failed(path, errno);
  bool ok = ::fchmod(fd, exists ? old.st_mode & 07777 : new_file_mode()) == 0;
  if (ok && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    (void)!::fchown(fd, old.st_uid, old.st_gid);  // only root can, and only root replaces another's file
  ok = ok && fill(fd) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    write_failed(path, err);
  }
}

}  // namespace

std::string read_input_file(const std::string& path, std::string_view what, size_t limit) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "standard input" : path;
  const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) refuse_input(name, "cannot open the " + std::string(what) + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) ::close(fd);
    }
  } closer{fd, !from_stdin};
  const std::string too_large = "larger than the " + size_text(limit) + " " + article(what) + " may have";
  struct stat st;
  if (::fstat(fd, &st) != 0) refuse_input(name, "cannot read the " + std::string(what) + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) refuse_input(name, "is a directory, expected " + article(what));
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) refuse_input(name, too_large);
  std::string text;
  for (;;) {
    const size_t chunk = 1 << 16;
    const size_t have = text.size();
    if (have > limit) refuse_input(name, too_large);
    text.resize(have + chunk);
    const ssize_t n = ::read(fd, text.data() + have, chunk);
    if (n < 0 && errno == EINTR) {
      text.resize(have);
      continue;
    }
    if (n < 0) refuse_input(name, "cannot read the " + std::string(what) + ": " + std::strerror(errno));
    text.resize(have + size_t(n));
    if (n == 0) break;
  }
  if (text.size() > limit) refuse_input(name, too_large);
  return text;
}

void check_paths(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  std::vector<std::pair<std::string, struct stat>> seen;
  for (const std::string& in : inputs) {
    struct stat st;
    // Standard input redirected from a file is that file.
    if (in == "-" ? ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) : ::stat(in.c_str(), &st) == 0)
      seen.emplace_back(in == "-" ? "- (standard input)" : in, st);
  }
  const size_t input_count = seen.size();
  std::vector<std::pair<std::string, std::string>> new_files;  // given, and where the links lead
  for (const std::string& out : outputs) {
    if (out.empty()) continue;
    check_output(out);
    struct stat st;
    if (out == "-" || is_standard_output(out)) continue;
    if (::stat(out.c_str(), &st) != 0) {
      const std::string target = follow_links(out);
      for (const auto& [given, other] : new_files)
        if (other == target) cannot_write(out, "it is also the output " + given);
      new_files.emplace_back(out, target);
      continue;
    }
    for (size_t i = 0; i < seen.size(); ++i)
      if (same_file(seen[i].second, st))
        cannot_write(out, i < input_count ? "it is the input " + seen[i].first + " of this command"
                                          : "it is also the output " + seen[i].first);
    seen.emplace_back(out, st);
  }
}

void write_output_file(const std::string& path, std::string_view bytes) {
  check_output(path);
  if (path == "-" || is_standard_output(path)) return write_standard_output(bytes);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return write_in_place(path, bytes);
  replace_atomically(path, follow_links(path), [bytes](int fd) { return write_all(fd, bytes); });
}

bool goes_to_standard_output(const std::string& path) { return path == "-" || is_standard_output(path); }

void write_regular_output_file(const std::string& path, const std::function<bool(int fd)>& fill) {
  check_output(path);
  struct stat st;
  if (path == "-" || is_standard_output(path) || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
    cannot_write(path, "expected a regular file, which the reader maps");
  replace_atomically(path, follow_links(path), fill);
}

}  // namespace sim
