// Tests of the remote protocol's byte level: checksums, codecs and the framer.
#include "gdb/rsp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vboard::rsp {
namespace {

// Feeds a whole string, collecting the events in order.
std::vector<Event> feed_all(Framer& framer, std::string_view bytes) {
  std::vector<Event> events;
  for (const char c : bytes) {
    // One byte completes at most one event, so the list keeps the order of the input.
    if (auto event = framer.feed(static_cast<std::uint8_t>(c))) {
      events.push_back(std::move(*event));
    }
  }
  return events;
}

// The two digits after '#' are the byte sum of the body: "OK" is 0x4f + 0x4b = 0x9a, and an empty
// body gives 00.
TEST(RspCodec, FrameCarriesTheModulo256SumOfTheBody) {
  struct Case {
    std::string_view body;
    std::string_view framed;
  };
  for (const Case& c : {Case{"", "$#00"}, Case{"OK", "$OK#9a"}, Case{"g", "$g#67"},
                        Case{"qSupported", "$qSupported#37"}}) {
    EXPECT_EQ(frame(c.body), c.framed) << c.body;
  }
  // The sum wraps: 200 * 'z' (0x7a) = 0x5f50.
  EXPECT_EQ(checksum(std::string(200, 'z')), 0x50);
}

TEST(RspCodec, HexRoundTripsAndRejectsOddOrForeignDigits) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x7f, 0x80, 0xff, 0x1a};
  EXPECT_EQ(hex_of(bytes), "007f80ff1a");
  EXPECT_EQ(bytes_of_hex("007F80fF1a"), bytes);
  // Empty text is a valid result with no bytes, distinct from the empty optional that malformed
  // text gives below.
  EXPECT_EQ(bytes_of_hex(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(bytes_of_hex("abc"));
  EXPECT_FALSE(bytes_of_hex("0g"));
  EXPECT_FALSE(bytes_of_hex("-1"));
}

TEST(RspCodec, NumbersParseUpTo32BitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  // The limit is on the value, not on the number of digits: twelve digits that amount to 1 pass,
  // while 100000000 is 2^32, the first value that does not fit. Blanks and signs, which the
  // standard number parsers would accept, are refused.
  for (const Case& c : {Case{"0", 0u}, Case{"20000000", 0x20000000u}, Case{"FFFFFFFF", 0xffffffffu},
                        Case{"000000000001", 1u}, Case{"100000000", std::nullopt},
                        Case{"", std::nullopt}, Case{"1g", std::nullopt},
                        Case{" 1", std::nullopt}, Case{"-1", std::nullopt}}) {
    EXPECT_EQ(parse_hex_u32(c.text), c.value) << "'" << c.text << "'";
  }
  // Numbers are written without leading zeros, yet zero itself still needs one digit.
  EXPECT_EQ(hex_of_number(0), "0");
  EXPECT_EQ(hex_of_number(0x2000abc0), "2000abc0");
  EXPECT_EQ(hex_of_number(0x1000), "1000");
}

TEST(RspCodec, RegisterValuesTravelLittleEndian) {
  EXPECT_EQ(hex_of_le32(0x12345678), "78563412");
  EXPECT_EQ(le32_of_hex("78563412"), 0x12345678u);
  // Six digits are valid hex but only three bytes; a register needs exactly four.
  EXPECT_FALSE(le32_of_hex("785634"));
  EXPECT_FALSE(le32_of_hex("7856341x"));
}

TEST(RspCodec, BinaryEscapesTheFramingBytes) {
  const std::vector<std::uint8_t> bytes = {'$', '#', '}', '*', 'a', 0x00, 0xff};
  const std::string escaped = escape_binary(bytes);
  // An escaped byte becomes '}' and the byte xor 0x20, so '$' (0x24) turns into 0x04 and '}'
  // (0x7d) into ']' (0x5d). The literal is split before "a" because \x0a would otherwise take the
  // 'a' as another hex digit. The explicit lengths keep the zero byte, at which a plain C string
  // would end.
  EXPECT_EQ(escaped, std::string("}\x04}\x03}]}\x0a" "a", 9) + std::string("\x00\xff", 2));
  EXPECT_EQ(escaped.find_first_of("$#*"), std::string::npos);
  EXPECT_EQ(unescape_binary(escaped), bytes);
  // A trailing '}' has no byte left to restore, so the whole text is refused.
  EXPECT_FALSE(unescape_binary("ab}"));
}

TEST(RspFramer, PacketArrivingInPiecesIsOneEvent) {
  Framer framer;
  EXPECT_TRUE(feed_all(framer, "$qSupp").empty());
  EXPECT_TRUE(framer.inside_packet());
  // One checksum digit is not enough; the packet is reported only when the second arrives.
  EXPECT_TRUE(feed_all(framer, "orted#3").empty());
  const auto events = feed_all(framer, "7");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Event::Kind::Packet);
  EXPECT_EQ(events[0].body, "qSupported");
  EXPECT_FALSE(framer.inside_packet());
}

TEST(RspFramer, ControlBytesOutsidePacketsAreEventsAndNoiseIsIgnored) {
  Framer framer;
  // The 'x' and the newline yield nothing, which leaves four events from seven pieces of input
  // less the noise and the packet's own bytes.
  const auto events = feed_all(framer, "+x-\x03\n$g#67");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, Event::Kind::Ack);
  EXPECT_EQ(events[1].kind, Event::Kind::Nack);
  EXPECT_EQ(events[2].kind, Event::Kind::Interrupt);
  EXPECT_EQ(events[3].kind, Event::Kind::Packet);
  EXPECT_EQ(events[3].body, "g");
}

TEST(RspFramer, WrongOrNonHexChecksumIsReportedWithoutABody) {
  // The sum of "g" is 0x67, so 68 is well-formed but wrong, while zz is not a number at all.
  for (const std::string_view bytes : {"$g#68", "$g#6", "$g#zz"}) {
    // A new framer for each case, so that the unfinished one cannot leak into the next.
    Framer framer;
    auto events = feed_all(framer, bytes);
    if (bytes == "$g#6") {  // the checksum is not complete yet: one more byte decides
      EXPECT_TRUE(events.empty());
      events = feed_all(framer, "x");
    }
    ASSERT_EQ(events.size(), 1u) << bytes;
    EXPECT_EQ(events[0].kind, Event::Kind::BadChecksum) << bytes;
  }
}

TEST(RspFramer, UpperCaseChecksumDigitsAreAccepted) {
  Framer framer;
  const auto events = feed_all(framer, "$OK#9A");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Event::Kind::Packet);
}

TEST(RspFramer, DollarInsideAPacketRestartsIt) {
  Framer framer;
  // The checksum 67 covers "g" alone, so the packet passes only if the sum restarts along with the
  // body. The abandoned m2000 yields no event of its own.
  const auto events = feed_all(framer, "$m2000$g#67");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "g");
}

TEST(RspFramer, OversizedPacketIsRejectedWithoutGrowingAndTheNextOneIsServed) {
  Framer framer;
  const std::string body(max_packet * 4, 'a');
  // Both packets come in one stream: the framer has to follow the oversized one to its end, or its
  // remaining bytes would be taken for the next request.
  const auto events = feed_all(framer, frame(body) + frame("?"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Event::Kind::Oversized);
  EXPECT_TRUE(events[0].body.empty());
  EXPECT_EQ(events[1].kind, Event::Kind::Packet);
  EXPECT_EQ(events[1].body, "?");
}

TEST(RspFramer, PacketOfExactlyTheAdvertisedSizeIsAccepted) {
  Framer framer;
  // The limit counts the body alone; '$', '#' and the two checksum digits come on top of it.
  const std::string body(max_packet, 'M');
  const auto events = feed_all(framer, frame(body));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Event::Kind::Packet);
  EXPECT_EQ(events[0].body.size(), max_packet);
}

}  // namespace
}  // namespace vboard::rsp
