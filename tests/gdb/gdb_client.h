// Runs the real gdb-multiarch in batch mode against a server and returns what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vboard::gdb::testing {

struct GdbRun {
  std::string output;  // stdout and stderr together
  int status;          // the shell's exit status; 124 when the time limit killed it
};

inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// gdb-multiarch -nx -batch [elf] -ex 'target remote 127.0.0.1:PORT' -ex ..., killed after
// `seconds` so a hung session fails the test instead of blocking the suite.
inline GdbRun run_gdb(const std::string& elf, unsigned port, const std::vector<std::string>& commands,
                      unsigned seconds = 60) {
  std::string line = "timeout -k 5 " + std::to_string(seconds) + " gdb-multiarch -nx -batch";
  if (!elf.empty()) {
    line += " " + shell_quote(elf);
  }
  line += " -ex " + shell_quote("target remote 127.0.0.1:" + std::to_string(port));
  for (const std::string& command : commands) {
    line += " -ex " + shell_quote(command);
  }
  line += " 2>&1 </dev/null";
  GdbRun run{{}, -1};
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.output.append(buffer, count);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace vboard::gdb::testing
