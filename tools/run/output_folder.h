// The run's output folder, written in a temporary folder beside it and moved into place only
// when the run is complete, so a failed run leaves no partial files behind.
#pragma once

#include <filesystem>

namespace morvane::run {

class StagedFolder {
 public:
  // Creates the temporary folder beside `target` (which proves the place writable). Throws
  // InputError when `target` exists already, its parent does not, or nothing can be created.
  explicit StagedFolder(std::filesystem::path target);
  // Removes the temporary folder and everything in it unless commit() succeeded.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  const std::filesystem::path& staging() const { return staging_; }
  const std::filesystem::path& target() const { return target_; }
  // Moves the folder into place with the permissions the umask gives a new folder (it stays
  // private while it is written). Throws std::runtime_error when that fails.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  std::filesystem::perms perms_;  // what the umask gives a new folder
  bool committed_ = false;
};

// runs/YYYYmmdd-HHMMSS under `base` (with -2, -3, ... appended when that exists already);
// creates `base`/runs if needed. An empty `base` gives a path relative to the current folder.
std::filesystem::path fresh_run_folder(const std::filesystem::path& base);

}  // namespace morvane::run
