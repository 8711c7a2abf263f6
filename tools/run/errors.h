// The run command's error for bad input (arguments, input files, image, output folder): the
// message is one line that names the problem, printed as it is before a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace morvane::run {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace morvane::run
