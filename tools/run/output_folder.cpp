// Staging of the output folder: mkdtemp beside the target, rename at the end.
#include "output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "errors.h"
#include "text.h"

namespace morvane::run {

// Lets a run write into a private folder and publishes the result in one step. The constructor
// checks that the target is free and its parent exists, works out the permissions to give later,
// and makes the temporary folder in that same parent, since rename() cannot cross file systems.
// commit() renames it to the target; without a successful commit() the destructor deletes it.
// fresh_run_folder picks an unused target name and creates the parent that the constructor
// requires.
StagedFolder::StagedFolder(std::filesystem::path target) : target_(std::move(target)) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link with the target's name also counts as
  // taken.
  if (std::filesystem::exists(std::filesystem::symlink_status(target_, error))) {
    throw InputError("output folder " + quote(target_.string()) + " exists already; a run never overwrites one");
  }
  std::filesystem::path parent = target_.parent_path();
  if (parent.empty()) {
    parent = ".";
  }
  if (!std::filesystem::is_directory(parent, error)) {
    throw InputError("output folder " + quote(target_.string()) + ": the folder " + quote(parent.string()) +
                     " does not exist");
  }
  // The umask is read by setting it; the run has started no thread that could create a file now.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  perms_ = static_cast<std::filesystem::perms>(0777 & ~umask);
  std::string pattern = (parent / ("." + target_.filename().string() + ".partial-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // fills in the X's
    throw InputError("output folder " + quote(target_.string()) + " cannot be created: " + std::strerror(errno));
  }
  staging_ = pattern;
}

StagedFolder::~StagedFolder() {
  if (!committed_) {
    // The overload with an error code is needed because an exception leaving a destructor would
    // end the program.
    std::error_code ignored;
    std::filesystem::remove_all(staging_, ignored);
  }
}

void StagedFolder::commit() {
  // rename() fails rather than replace a folder that appeared meanwhile and holds files.
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(target_, error))) {
    throw std::runtime_error("output folder " + quote(target_.string()) + " appeared during the run");
  }
  // mkdtemp gives the folder mode 0700. Widening it before the rename, to 0755 under a umask of
  // 022, means the target appears with its final permissions.
  std::filesystem::permissions(staging_, perms_, error);
  if (!error) {
    std::filesystem::rename(staging_, target_, error);
  }
  if (error) {
    throw std::runtime_error("cannot move the outputs to " + quote(target_.string()) + ": " + error.message());
  }
  committed_ = true;
}

std::filesystem::path fresh_run_folder(const std::filesystem::path& base) {
  const std::filesystem::path runs = base / "runs";
  std::error_code error;
  std::filesystem::create_directories(runs, error);
  if (error) {
    throw InputError("cannot create " + quote(runs.string()) + ": " + error.message());
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
  std::filesystem::path folder = runs / stamp.data();
  // The count starts at 2, so a second run within the same second gets the stamp followed by "-2".
  // The name is only chosen here; the folder is not created.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(folder, error)); ++n) {
    folder = runs / (std::string(stamp.data()) + "-" + std::to_string(n));
  }
  return folder;
}

}  // namespace morvane::run
