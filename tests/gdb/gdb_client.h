// Runs the real gdb-multiarch in batch mode against a server and returns what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <regex>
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

// A shell command line with a time limit: what it printed on stdout and its status.
inline GdbRun run_command(const std::string& line, unsigned seconds) {
  GdbRun run{{}, -1};
  FILE* pipe = ::popen(("timeout -k 5 " + std::to_string(seconds) + " " + line + " </dev/null").c_str(), "r");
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

// Runs one gdb-multiarch command line (after "timeout ... gdb-multiarch -nx -batch"), killed
// after `seconds` so a hung session fails the test instead of blocking the suite.
inline GdbRun run_gdb_line(const std::string& arguments, unsigned seconds) {
  return run_command("gdb-multiarch -nx -batch " + arguments + " 2>&1", seconds);
}

// gdb-multiarch -nx -batch [elf] -ex COMMAND ... (the commands connect to the server).
inline GdbRun run_gdb_commands(const std::string& elf, const std::vector<std::string>& commands,
                               unsigned seconds = 60) {
  std::string arguments = elf.empty() ? "" : shell_quote(elf);
  for (const std::string& command : commands) {
    arguments += " -ex " + shell_quote(command);
  }
  return run_gdb_line(arguments, seconds);
}

// gdb-multiarch -nx -batch [elf] -ex 'target remote 127.0.0.1:PORT' -ex ...
inline GdbRun run_gdb(const std::string& elf, unsigned port, const std::vector<std::string>& commands,
                      unsigned seconds = 60) {
  std::vector<std::string> all = {"target remote 127.0.0.1:" + std::to_string(port)};
  all.insert(all.end(), commands.begin(), commands.end());
  return run_gdb_commands(elf, all, seconds);
}

// gdb-multiarch -nx -batch -x SCRIPT elf: a command file as a user runs it.
inline GdbRun run_gdb_script(const std::string& elf, const std::string& script, unsigned seconds = 60) {
  return run_gdb_line("-x " + shell_quote(script) + " " + shell_quote(elf), seconds);
}

// The values GDB printed for each `print`, in order ("$3 = 0x1" gives "0x1").
inline std::vector<std::string> printed_values(const std::string& output) {
  static const std::regex line(R"(\$[0-9]+ = ([^\n]*))");
  std::vector<std::string> values;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator();
       ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

}  // namespace vboard::gdb::testing
