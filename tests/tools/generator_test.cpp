// The run command's signal grammar: numbers with units, the value of every generator at chosen
// instants, and the one-line errors for bad descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "errors.h"
#include "quantity.h"
#include "generator.h"

namespace morvane::run {
namespace {

// The board's conversion rule: code = floor(volts / 3.3 * 4096), clamped to 0..4095.
int converted(double volts) {
  // The clamp matters at the top: 3.3 V works out as 4096, one past the largest code, and becomes
  // 4095. 1.65 V gives 2048.
  return std::clamp(static_cast<int>(std::floor(volts / vboard::vref_volts * 4096.0)), 0, 4095);
}

// One text to parse as the given kind. The rejection test expects a throw and never reads
// expected, so its zeros are fillers.
struct QuantityCase {
  const char* text;
  Quantity kind;
  double expected;
};

TEST(Quantity, ParsesEveryUnit) {
  // A bare number is taken in volts, seconds or hertz according to its kind. A code given as a
  // level must match volts_of_code, while as an amplitude it is a plain difference: 620code is 620
  // * 3.3 / 4096, about 0.4995 V.
  const QuantityCase cases[] = {
      {"1.65", Quantity::Level, 1.65},
      {"1.65V", Quantity::Level, 1.65},
      {"1650mV", Quantity::Level, 1.65},
      {"0", Quantity::Level, 0.0},
      {"3.3", Quantity::Level, 3.3},
      {"2048code", Quantity::Level, vboard::volts_of_code(2048)},
      {"620code", Quantity::Amplitude, 620 * 3.3 / 4096},
      {"500mV", Quantity::Amplitude, 0.5},
      {"0.02", Quantity::Time, 0.02},
      {"20ms", Quantity::Time, 0.02},
      {"100us", Quantity::Time, 1e-4},
      {"1s", Quantity::Time, 1.0},
      {"50", Quantity::Frequency, 50.0},
      {"50Hz", Quantity::Frequency, 50.0},
      {"1kHz", Quantity::Frequency, 1000.0},
      {"+2.5", Quantity::Number, 2.5},
      {"-90", Quantity::Number, -90.0},
  };
  for (const QuantityCase& c : cases) {
    EXPECT_DOUBLE_EQ(parse_quantity(c.text, c.kind, "test"), c.expected) << c.text;
  }
}

TEST(Quantity, RejectsOutOfRangeAndMalformedValues) {
  // The limits depend on the kind: a level must lie in 0..3.3 V, an amplitude or time must not be
  // negative, and a frequency must be above zero. The words nan and inf are here because the
  // standard number parsers accept them.
  const QuantityCase cases[] = {
      {"3.4", Quantity::Level, 0},      {"-0.1", Quantity::Level, 0},     {"4096code", Quantity::Level, 0},
      {"-1code", Quantity::Level, 0},   {"abc", Quantity::Level, 0},      {"1.0X", Quantity::Level, 0},
      {"-0.5", Quantity::Amplitude, 0}, {"-1", Quantity::Time, 0},        {"2min", Quantity::Time, 0},
      {"0", Quantity::Frequency, 0},    {"-50", Quantity::Frequency, 0}, {"", Quantity::Number, 0},
      {"nan", Quantity::Number, 0},     {"inf", Quantity::Time, 0},
  };
  for (const QuantityCase& c : cases) {
    EXPECT_THROW(parse_quantity(c.text, c.kind, "test"), InputError) << c.text;
  }
}

// Goes through all 4096 codes because converted() rounds down: a voltage that came out just below
// a code's lower edge would read back as the code before it.
TEST(Quantity, EveryCodeLevelConvertsBackToItself) {
  for (int code = 0; code <= 4095; ++code) {
    const double volts = parse_quantity(std::to_string(code) + "code", Quantity::Level, "test");
    ASSERT_EQ(converted(volts), code);
  }
}

TEST(Quantity, CountsAreWholeNonNegativeNumbers) {
  EXPECT_EQ(parse_count("0", "test"), 0U);
  EXPECT_EQ(parse_count("3333", "test"), 3333U);
  // The C library's strtoul would skip the leading space and wrap -1 to a huge value, so both must
  // be refused explicitly.
  for (const char* bad : {"", "-1", "1.5", "12a", " 1"}) {
    EXPECT_THROW(parse_count(bad, "test"), InputError) << bad;
  }
}

struct ValueCase {
  const char* signal;
  double t;
  double volts;
};

TEST(Generators, GiveTheirLevelAtEachInstant) {
  // One sample period, which is the impulse's default width: 0.99 of it after the start is still
  // inside the pulse, 1.01 is past it.
  const double period = 1.0 / nominal_sample_rate_hz;
  // Instants are picked where the value is easy to work out. A 50 Hz sine has a 20 ms period, so 5
  // ms is its crest, 1.65 + 0.5 = 2.15 V, and 15 ms its trough, 1.15 V. Phases are in degrees and
  // wrap, so 450 and -270 both act as 90. A 100 Hz square with duty 0.25 is high for the first 2.5
  // ms of each 10 ms. The linear sweep averages 200 Hz over 1 s, so it ends on a whole number of
  // turns, back at its offset.
  const ValueCase cases[] = {
      {"dc:1.0", 0.3, 1.0},
      {"dc:level=0.5", 0.0, 0.5},
      {"dc:2048code", 0.7, vboard::volts_of_code(2048)},
      {"sine:freq=50,amp=0.5,offset=1.65", 0.005, 2.15},
      {"sine:freq=50,amp=0.5,offset=1.65", 0.015, 1.15},
      {"sine:freq=50", 0.0, 1.65},
      {"sine:freq=50,phase=90", 0.0, 2.15},
      {"sine:freq=50,phase=450", 0.0, 2.15},
      {"sine:freq=50,phase=-270", 0.0, 2.15},
      {"sine:freq=1kHz,amp=100mV,offset=1V", 0.00025, 1.1},
      {"sines:50@0.5,1000@0.25,offset=1.65", 0.00025, 1.65 + 0.5 * std::sin(0.0125 * 2 * std::numbers::pi) + 0.25},
      {"sines:100@0.5@90", 0.0, 2.15},
      {"step:at=0.01,from=1.0,to=2.0", 0.00999, 1.0},
      {"step:at=0.01,from=1.0,to=2.0", 0.01, 2.0},
      {"step:at=10ms,to=4095code", 0.0, 0.0},
      {"impulse:at=0.01", 0.0099, 0.0},
      {"impulse:at=0.01", 0.01, 3.3},
      {"impulse:at=0.01", 0.01 + 0.99 * period, 3.3},
      {"impulse:at=0.01", 0.01 + 1.01 * period, 0.0},
      {"impulse:at=0.01,level=2.0,base=1.0,width=1ms", 0.0105, 2.0},
      {"square:freq=100,amp=0.5,offset=1.65,duty=0.25", 0.001, 2.15},
      {"square:freq=100,amp=0.5,offset=1.65,duty=0.25", 0.003, 1.15},
      {"square:freq=100", 0.006, 1.15},
      {"sweep:from=100,to=300,law=lin,time=1,amp=0.5,offset=1.65", 1.0, 1.65},
  };
  for (const ValueCase& c : cases) {
    const InputSignal signal = parse_signal(c.signal, 1.0);
    EXPECT_NEAR(signal.volts(c.t), c.volts, 1e-9) << c.signal << " at " << c.t;
    // The description is kept exactly as it was given, without defaults filled in or units
    // converted.
    EXPECT_EQ(signal.text, c.signal);
  }
}

TEST(Generators, StayFiniteAtTheLargestParametersTheyTake) {
  // These sit just inside the parser's limits: 1e15 Hz for 1 s is 1e15 periods, below 2^53 (about
  // 9.0e15), and 1000 V is the largest amplitude. An infinite phase would turn the sine into NaN,
  // which the finite check catches.
  for (const char* text : {"sine:freq=1e15,amp=1000,phase=1e308", "sines:1e15@1000@-1e308,1e15@1000",
                           "square:freq=1e15,amp=1000", "sweep:from=1e-3,to=1e15,time=1ms,amp=1000"}) {
    const InputSignal signal = parse_signal(text, 1.0);
    for (const double t : {0.0, 1e-9, 0.123456789, 0.5, 1.0}) {
      ASSERT_TRUE(std::isfinite(signal.volts(t))) << text << " at " << t;
    }
  }
}

TEST(Generators, ImpulseOfDefaultWidthIsCaughtByExactlyOneSample) {
  const InputSignal impulse = parse_signal("impulse:at=0.02", 0.05);
  // Shifts the sampling grid against the pulse. A pulse one period wide that includes its start
  // but not its end holds one sample at whatever shift; counting both ends could catch two. The
  // 1.0 V threshold lies between the base of 0 V and the level of 3.3 V.
  for (const double phase : {0.0, 0.1, 0.5, 0.9, 0.999}) {
    int caught = 0;
    for (int n = 0; n < 500; ++n) {
      caught += impulse.volts((n + phase) / nominal_sample_rate_hz) > 1.0 ? 1 : 0;
    }
    EXPECT_EQ(caught, 1) << "sampling phase " << phase;
  }
}

TEST(Generators, NoiseIsRepeatableUniformAndDependsOnTheSeed) {
  // a and b are parsed separately from the same text, so their equality shows that the noise
  // follows from the description and the time, not from state shared between signals.
  const InputSignal a = parse_signal("noise:seed=7,amp=0.5,offset=1.65", 1.0);
  const InputSignal b = parse_signal("noise:seed=7,amp=0.5,offset=1.65", 1.0);
  const InputSignal c = parse_signal("noise:seed=8,amp=0.5,offset=1.65", 1.0);
  double sum = 0.0;
  double squares = 0.0;
  int same_as_other_seed = 0;
  constexpr int count = 20000;
  for (int n = 0; n < count; ++n) {
    const double t = n / nominal_sample_rate_hz;
    const double v = a.volts(t);
    ASSERT_EQ(v, b.volts(t));
    ASSERT_GE(v, 1.15);
    ASSERT_LT(v, 2.15);
    same_as_other_seed += v == c.volts(t) ? 1 : 0;
    sum += v - 1.65;
    squares += (v - 1.65) * (v - 1.65);
  }
  EXPECT_EQ(same_as_other_seed, 0);
  // The standard error of the mean of 20000 such values is about 0.002, so 0.01 leaves nearly five
  // of them. The seed is fixed, so the outcome does not vary between runs.
  EXPECT_NEAR(sum / count, 0.0, 0.01);
  EXPECT_NEAR(squares / count, 0.25 / 3.0, 0.003);  // variance of a uniform spread of +-0.5
}

TEST(Generators, ReportTheTonesWorthMeasuring) {
  EXPECT_EQ(parse_signal("sine:freq=50", 1).tones, std::vector<double>{50.0});
  EXPECT_EQ(parse_signal("sines:50@0.5,1000@0.5", 1).tones, (std::vector<double>{50.0, 1000.0}));
  EXPECT_EQ(parse_signal("square:freq=20", 1).tones, std::vector<double>{20.0});
  EXPECT_TRUE(parse_signal("dc:1", 1).tones.empty());
  EXPECT_TRUE(parse_signal("noise", 1).tones.empty());
  // Neither law= nor time= is given, so this also checks the defaults: a logarithmic sweep lasting
  // the run length passed as the second argument.
  const InputSignal sweep = parse_signal("sweep:from=10,to=1000", 2.5);
  ASSERT_TRUE(sweep.sweep);
  EXPECT_TRUE(sweep.sweep->logarithmic);
  EXPECT_DOUBLE_EQ(sweep.sweep->seconds, 2.5);  // the whole run by default
  EXPECT_FALSE(parse_signal("sine:freq=50", 1).sweep);
}

// Frequency is the slope of the phase divided by 2 pi, so a finite difference of phase_at must
// agree with frequency_at. Comparing at the middle of dt cancels the first-order error, and t =
// 0.6 lies beyond the 0.5 s sweep, where the end frequency is held.
TEST(Sweep, PhaseRisesAtTheInstantaneousFrequency) {
  for (const bool log : {false, true}) {
    const Sweep sweep{20.0, 2000.0, 0.5, log};
    for (const double t : {0.0, 0.01, 0.1, 0.25, 0.49, 0.6}) {
      const double dt = 1e-7;
      const double derivative = (sweep.phase_at(t + dt) - sweep.phase_at(t)) / dt;
      EXPECT_NEAR(derivative / (2 * std::numbers::pi), sweep.frequency_at(t + dt / 2), 0.05)
          << (log ? "log" : "lin") << " at " << t;
    }
  }
}

TEST(Sweep, EndsAtTheEndFrequencyAndHoldsIt) {
  const Sweep lin{100.0, 300.0, 1.0, false};
  EXPECT_DOUBLE_EQ(lin.frequency_at(0.5), 200.0);
  // A linear sweep from 100 to 300 Hz averages 200 Hz, which makes 200 turns in 1 s.
  EXPECT_NEAR(lin.phase_at(1.0), 2 * std::numbers::pi * 200.0, 1e-9);
  const Sweep log{10.0, 1000.0, 1.0, true};
  // Halfway through, a logarithmic sweep is at the geometric mean of its ends: sqrt(10 * 1000) =
  // 100 Hz.
  EXPECT_DOUBLE_EQ(log.frequency_at(0.5), 100.0);
  // Integrating 10 * 100^t over 1 s gives 10 * 99 / ln(100), about 215 turns.
  EXPECT_NEAR(log.phase_at(1.0), 2 * std::numbers::pi * 10.0 * 99.0 / std::log(100.0), 1e-9);
  EXPECT_DOUBLE_EQ(log.frequency_at(3.0), 1000.0);
  // Past its end the phase goes on at 1000 Hz without a jump: 2 ms adds two turns.
  EXPECT_NEAR(log.phase_at(1.002) - log.phase_at(1.0), 2 * std::numbers::pi * 2.0, 1e-9);
}

// The message is a fragment that must occur somewhere in the error text, not the whole text.
struct ErrorCase {
  const char* signal;
  const char* message;
};

TEST(SignalParser, RejectsBadDescriptionsWithOneLineNamingTheProblem) {
  // Some cases also fix the order of checks: a bad channel= is reported even though the WAV file
  // does not exist either. The period limit depends on the run length: 1e16 Hz for 1 s exceeds
  // 2^53 periods. Amplitudes in codes are limited after conversion, so 2e6code, about 1611 V, is
  // above 1000 V.
  const ErrorCase cases[] = {
      {"triangle:freq=5", "unknown signal kind 'triangle'"},
      {"", "unknown signal kind ''"},
      {"sine:amp=0.5", "needs freq="},
      {"sine:freq=50,volume=3", "unknown parameter 'volume' for sine"},
      {"sine:freq=50,freq=60", "gives 'freq' twice"},
      {"sine:freq=50,,amp=1", "empty item"},
      {"sine:freq=-5", "not a positive frequency"},
      {"sine:freq=50,1.0", "unexpected value '1.0'"},
      {"sine:freq=50,offset=4", "outside 0..3.3 V"},
      {"dc:4.0", "outside 0..3.3 V"},
      {"dc:5000code", "outside the codes 0..4095"},
      {"dc", "needs one level"},
      {"dc:1,level=2", "needs one level"},
      {"sines:", "needs at least one tone"},
      {"sines:50", "not FREQ@AMP"},
      {"sines:50@-1", "is negative"},
      {"sweep:from=10", "needs to="},
      {"sweep:from=10,to=100,law=cubic", "law=lin or law=log"},
      {"sweep:from=10,to=100,time=0", "positive time="},
      {"step:to=1", "needs at="},
      {"impulse:at=0.01,width=0", "positive width="},
      {"square:freq=10,duty=1.5", "duty="},
      {"noise:seed=-1", "not a whole number"},
      {"csv:", "needs a file"},
      {"csv:in.csv,units=furlongs", "units=volts or units=code"},
      {"wav:no-such-file.wav", "does not exist"},
      {"wav:no-such-file.wav,channel=x", "not a whole number"},
      // Phases and levels that overflow, or lose every period to rounding, within the run.
      {"sine:freq=1e308", "runs through more than 2^53 periods in the run's 1.000000 s"},
      {"sine:freq=1e16", "more than 2^53 periods"},
      {"square:freq=1e308", "more than 2^53 periods"},
      {"sines:50@0.5,1e308@0.5", "tone '1e308@0.5' runs through more than 2^53 periods"},
      {"sweep:from=1e-300,to=1e300", "has a phase that overflows a double within the run's 1.000000 s"},
      {"sweep:from=1,to=1000,time=5e-324", "has a phase that overflows"},
      {"sine:freq=50,amp=1e308", "amp: '1e308' is above 1000 V"},
      {"sines:50@1e308,60@1e308", "is above 1000 V"},
      {"square:freq=50,amp=2e6code", "is above 1000 V"},
  };
  for (const ErrorCase& c : cases) {
    // Caught by hand because the text must be examined, which EXPECT_THROW does not offer.
    // Reaching ADD_FAILURE means that nothing was thrown.
    try {
      parse_signal(c.signal, 1.0);
      ADD_FAILURE() << c.signal << " was accepted";
    } catch (const InputError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.signal << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace morvane::run
