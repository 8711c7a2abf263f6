// The byte level of GDB's remote serial protocol: packet framing ($body#cs), the modulo-256
// checksum, hex and binary codecs, and a framer that splits the client's byte stream into
// packets, acknowledgements and interrupt requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vboard::rsp {

// Largest packet body we accept or send. Advertised to the client as PacketSize, so a
// well-behaved client never exceeds it; a hostile one cannot make the framer grow past it.
constexpr std::size_t max_packet = 4096;

// Sum of the body's bytes modulo 256.
std::uint8_t checksum(std::string_view body);

// "$body#cs", with the checksum as two lower-case hex digits. The body must already be escaped.
std::string frame(std::string_view body);

// Lower-case hex of the bytes, in order.
std::string hex_of(std::span<const std::uint8_t> bytes);
// Bytes of an even-length hex string; nullopt on an odd length or a non-hex character.
std::optional<std::vector<std::uint8_t>> bytes_of_hex(std::string_view hex);
// An unsigned number written in hex (1 to 8 digits for 32 bits); nullopt when empty, not hex
// or too large for 32 bits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view hex);

// A number in hex without leading zeros ("0" for zero), as the protocol writes addresses.
std::string hex_of_number(std::uint32_t value);

// A 32-bit register value as GDB's target byte order (little-endian) in hex: 4 bytes, 8 digits.
std::string hex_of_le32(std::uint32_t value);
// The reverse; nullopt unless exactly 8 hex digits.
std::optional<std::uint32_t> le32_of_hex(std::string_view hex);

// Binary data as the protocol carries it in X packets and qXfer replies: '$', '#', '}' and '*'
// are sent as '}' followed by the byte xor 0x20.
std::string escape_binary(std::span<const std::uint8_t> bytes);
// The reverse; nullopt when the data ends in the middle of an escape.
std::optional<std::vector<std::uint8_t>> unescape_binary(std::string_view data);

// What the framer recognised in the byte stream.
struct Event {
  enum class Kind {
    Packet,       // a complete packet with a valid checksum: acknowledge it, then act on body
    BadChecksum,  // a complete packet whose checksum did not match: ask for a resend
    Oversized,    // a packet with a valid checksum but longer than max_packet: reject it
    Ack,          // '+': the client received our last packet
    Nack,         // '-': the client wants our last packet again
    Interrupt,    // 0x03 outside a packet: the client pressed Ctrl-C
  };
  Kind kind;
  std::string body;  // for Packet only
};

// Splits a byte stream into events, one byte at a time, so packets may arrive in any number of
// pieces. Bytes outside a packet other than '+', '-' and 0x03 are noise and ignored; a '$'
// inside a packet starts the packet afresh (the client gave up on the old one).
class Framer {
 public:
  // Feeds one byte; returns the event it completes, if any.
  std::optional<Event> feed(std::uint8_t byte);
  // True while a packet has started but not yet ended (its checksum not yet received).
  bool inside_packet() const { return state_ != State::Idle; }

 private:
  enum class State { Idle, Body, Checksum1, Checksum2 };
  State state_ = State::Idle;
  std::string body_;
  std::uint8_t sum_ = 0;        // running checksum of the body, kept even past max_packet
  bool oversized_ = false;      // the body outgrew max_packet and is being discarded
  char first_digit_ = 0;
};

}  // namespace vboard::rsp
