// The byte level of GDB's remote serial protocol: framing, checksum and codecs.
#include "gdb/rsp.h"

#include <array>

namespace vboard::rsp {
namespace {

// Turns bytes, numbers and packets into the protocol's text and back. The decoders report
// malformed input as nullopt instead of returning a partial result. Outgoing bodies are escaped by
// the caller before frame adds the checksum; incoming bytes go one at a time through Framer::feed,
// which keeps its position in the packet between calls and hands over a body still escaped, for
// unescape_binary to undo where it carries binary data.
constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

std::optional<std::uint8_t> nibble(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<std::uint8_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<std::uint8_t>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<std::uint8_t>(c - 'A' + 10);
  }
  return std::nullopt;
}

// High digit first and always two digits, so 0x0f becomes "0f".
void append_hex(std::string& out, std::uint8_t byte) {
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0xF]);
}

constexpr std::uint8_t escape_char = '}';
constexpr std::uint8_t escape_xor = 0x20;

// '$' and '#' delimit packets, '}' starts an escape, and '*' marks run-length encoding in replies.
bool needs_escape(std::uint8_t byte) {
  return byte == '$' || byte == '#' || byte == escape_char || byte == '*';
}

}  // namespace

// The sum wraps at 8 bits: "OK" is 0x4f + 0x4b = 0x9a, framed as "$OK#9a".
std::uint8_t checksum(std::string_view body) {
  std::uint8_t sum = 0;
  for (const char c : body) {
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  }
  return sum;
}

std::string frame(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 4);
  out.push_back('$');
  out.append(body);
  out.push_back('#');
  append_hex(out, checksum(body));
  return out;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    append_hex(out, b);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto hi = nibble(hex[i]);
    const auto lo = nibble(hex[i + 1]);
    if (!hi || !lo) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(*hi << 4 | *lo));
  }
  return out;
}

// The loop keeps the last digit, so "000" still parses as 0; "100000000" has nine significant
// digits and is refused.
std::optional<std::uint32_t> parse_hex_u32(std::string_view hex) {
  // Leading zeros carry no value, so a long run of them is still a 32-bit number.
  while (hex.size() > 1 && hex.front() == '0') {
    hex.remove_prefix(1);
  }
  if (hex.empty() || hex.size() > 8) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char c : hex) {
    const auto n = nibble(c);
    if (!n) {
      return std::nullopt;
    }
    value = value << 4 | *n;
  }
  return value;
}

// Digits come out lowest first and are inserted at the front; the do-while runs once even for 0,
// which gives "0".
std::string hex_of_number(std::uint32_t value) {
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

// Lowest byte first whatever the host's byte order: 0x08000123 becomes "23010008".
std::string hex_of_le32(std::uint32_t value) {
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return hex_of(bytes);
}

// The length check guarantees the four bytes indexed below.
std::optional<std::uint32_t> le32_of_hex(std::string_view hex) {
  if (hex.size() != 8) {
    return std::nullopt;
  }
  const auto bytes = bytes_of_hex(hex);
  if (!bytes) {
    return std::nullopt;
  }
  const auto& b = *bytes;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::string escape_binary(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (needs_escape(b)) {
      out.push_back(static_cast<char>(escape_char));
      // For example '}' (0x7d) is sent as '}' then ']' (0x5d).
      out.push_back(static_cast<char>(b ^ escape_xor));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> unescape_binary(std::string_view data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    if (b != escape_char) {
      out.push_back(b);
      continue;
    }
    // Steps onto the escaped byte, which is taken as data even if it is itself '}'.
    if (++i == data.size()) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(data[i]) ^ escape_xor));
  }
  return out;
}

std::optional<Event> Framer::feed(std::uint8_t byte) {
  constexpr std::uint8_t interrupt_byte = 0x03;
  // Tested before the state, so it restarts a packet even between the checksum digits. This is
  // unambiguous because a '$' within data is sent escaped.
  if (byte == '$') {
    state_ = State::Body;
    body_.clear();
    sum_ = 0;
    oversized_ = false;
    return std::nullopt;
  }
  switch (state_) {
    case State::Idle:
      if (byte == '+') {
        return Event{Event::Kind::Ack, {}};
      }
      if (byte == '-') {
        return Event{Event::Kind::Nack, {}};
      }
      // Only in Idle is 0x03 an interrupt; inside a body it is data, as with an escaped '#' (0x23
      // xor 0x20).
      if (byte == interrupt_byte) {
        return Event{Event::Kind::Interrupt, {}};
      }
      return std::nullopt;
    case State::Body:
      if (byte == '#') {
        state_ = State::Checksum1;
        return std::nullopt;
      }
      // The checksum covers the bytes as sent, escapes included, and those no longer stored, so an
      // oversized packet can still be verified. A body of exactly max_packet bytes is accepted;
      // the next byte marks it oversized.
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      if (body_.size() < max_packet) {
        body_.push_back(static_cast<char>(byte));
      } else {
        oversized_ = true;
      }
      return std::nullopt;
    case State::Checksum1:
      // Kept unchecked; both digits are validated together when the second arrives.
      first_digit_ = static_cast<char>(byte);
      state_ = State::Checksum2;
      return std::nullopt;
    case State::Checksum2: {
      // Set before the outcome is known, so the framer is ready for the next packet whether this
      // one was good or bad.
      state_ = State::Idle;
      const auto hi = nibble(first_digit_);
      const auto lo = nibble(static_cast<char>(byte));
      const bool valid = hi && lo && static_cast<std::uint8_t>(*hi << 4 | *lo) == sum_;
      std::string body = std::move(body_);
      // A moved-from string has an unspecified value, so it is emptied explicitly.
      body_.clear();
      // Checked before the size: a corrupted packet is reported as BadChecksum even if it was also
      // too long.
      if (!valid) {
        return Event{Event::Kind::BadChecksum, {}};
      }
      if (oversized_) {
        return Event{Event::Kind::Oversized, {}};
      }
      return Event{Event::Kind::Packet, std::move(body)};
    }
  }
  return std::nullopt;
}

}  // namespace vboard::rsp
