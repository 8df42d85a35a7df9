// A folder only this user can enter, removed with everything in it when its owner goes away.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace vk::stand_in {

class PrivateDir {
 public:
  // Creates a fresh folder (mode 0700) named prefix plus random letters in the system's temporary
  // folder.
  static Result<PrivateDir> Create(std::string_view prefix);
  PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateDir& operator=(PrivateDir&&) = delete;
  PrivateDir(const PrivateDir&) = delete;
  ~PrivateDir();

  const std::filesystem::path& Path() const { return path_; }

 private:
  explicit PrivateDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace vk::stand_in
