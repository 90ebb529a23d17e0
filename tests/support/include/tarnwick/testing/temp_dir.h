// A fresh temporary folder for one test, removed with everything in it when
// the test ends, with small helpers to lay out files and links inside it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
      path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Make every folder writable again so that nothing is left behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // Writes `contents` to `relative`, creating its folders.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view contents) {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << contents;
    return target;
  }
  std::filesystem::path folder(const std::filesystem::path& relative) {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target);
    return target;
  }
  std::filesystem::path link(const std::filesystem::path& relative,
                             const std::filesystem::path& to) {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::create_symlink(to, target);
    return target;
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnwick::testing
