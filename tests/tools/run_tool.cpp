/*
 * Starts the command as a child process and blocks the calling test until it has ended; only then
 * are the two temporary files that took its output read back whole. The argument and environment
 * strings live in vectors that outlast the spawn call, because the pointer arrays handed to it
 * point into them. The path helpers prepend a source root fixed at compile time, so they don't
 * depend on the working directory.
 */
#include "tests/tools/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tooltest {

namespace {

std::string slurp_fd(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

}  // namespace

Ran run_linkinit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const std::string exe = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  std::vector<std::string> argv_s{exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Taken only once argv_s is complete: adding a string later could move the others and leave
  // these pointers dangling.
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = env;
  std::vector<char*> envp;
  for (std::string& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Output goes to files, so a large trace cannot fill a pipe and stall.
  char out_name[] = "/tmp/linkinit-test-outXXXXXX";
  char err_name[] = "/tmp/linkinit-test-errXXXXXX";
  const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot make temporary files");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  pid_t pid;
  // An empty env means the test's own environment is inherited, so a caller can't ask for an empty
  // one this way.
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&fa);
  Ran r;
  if (rc == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // The child's descriptors share their file offset with these, so after the run it stands at the
  // end of what was written.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  r.out = slurp_fd(out_fd);
  r.err = slurp_fd(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  // Thrown last, after both files are closed and removed.
  if (rc != 0) throw std::runtime_error("cannot start " + exe);
  return r;
}

std::string source_path(const std::string& relative) { return std::string(LINKINIT_SOURCE_DIR) + "/" + relative; }

std::string example(const std::string& name) { return source_path("examples/" + name); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace tooltest
