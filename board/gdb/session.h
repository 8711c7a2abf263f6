// The command level of the GDB remote protocol: one packet body in, one action out. Knows the
// registers, memory, breakpoints and watchpoints of the Target; leaves the byte stream and the
// running of the core to the server loop (server.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "gdb/target.h"

namespace vboard::gdb {

// What the server loop does after a packet.
struct Action {
  enum class Kind {
    Reply,     // send `reply` (possibly empty: "not supported")
    Continue,  // run the core until it stops or the client interrupts, then send a stop reply
    Step,      // execute one instruction, then send a stop reply
    Detach,    // send `reply` ("OK"), then end the session with the image running on
    Kill,      // end the session now; the run should end
  };
  Kind kind = Kind::Reply;
  std::string reply;
};

class Session {
 public:
  explicit Session(Target& target) : target_(target) {}
  ~Session();  // removes every breakpoint and watchpoint the client left behind
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Action handle(std::string_view packet);
  // The stop reply for why the core stopped; remembered for '?'.
  std::string stop_reply(Stop why);
  // False once the client switched acknowledgements off (QStartNoAckMode).
  bool acks() const { return acks_; }

 private:
  std::string read_memory(std::string_view args) const;
  std::string write_memory_hex(std::string_view args);
  std::string write_memory_binary(std::string_view args);
  std::string read_registers() const;
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args) const;
  std::string write_register(std::string_view args);
  std::string change_point(std::string_view args, bool insert);
  std::string read_features(std::string_view args) const;
  Action resume(std::string_view args, bool with_signal, Action::Kind kind);
  Action resume_vcont(std::string_view actions);
  std::string watch_stop_field() const;
  void clear_points();

  using WatchKey = std::tuple<std::uint32_t, std::uint32_t, WatchKind>;  // address, length, kind

  Target& target_;
  bool acks_ = true;
  std::string last_stop_ = "S05";
  // Insertion counts: GDB may place a software and a hardware breakpoint at one address.
  std::map<std::uint32_t, unsigned> breakpoints_;
  std::map<WatchKey, unsigned> watchpoints_;
};

}  // namespace vboard::gdb
