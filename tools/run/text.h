// How the run command puts numbers and the user's own input into its messages and summary.
#pragma once

#include <string>
#include <string_view>

namespace morvane::run {

// `value` with `decimals` decimals in full, however many digits it has ("%.*f").
std::string fixed(double value, int decimals);

// The input between single quotes as a one-line message can hold it: at most 80 bytes (a longer
// one cut, with its length said), each control character as \xNN, so a NUL or a line break in
// a file cannot cut the message short or split it. Other bytes pass, so UTF-8 reads as it is.
std::string quote(std::string_view input);

}  // namespace morvane::run
