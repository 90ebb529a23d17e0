// What the Git benchmarks ask of the shell: a command run through sh, a
// prefix that runs the next one in a folder, and one blob of a fast-import
// stream.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnwick::bench {

inline int shell(const std::string& command) {
  return std::system(command.c_str());
}

inline std::string in(const std::filesystem::path& root) {
  return "cd '" + root.string() + "' && ";
}

inline void data(std::string& stream, const std::string& bytes) {
  stream += "data " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

}  // namespace tarnwick::bench
