// A helper for the tests: prints the running executable's path as the updater
// finds it. Given a file, it first renames that file over its own path, as an
// installed update does while the program runs.
#include <cstdio>

#include "tarnwick/updater/updater.h"

int main(int argc, char** argv) {
  auto before = tarnwick::updater::running_executable();
  if (!before)
    return 2;
  if (argc > 1 && std::rename(argv[1], before->c_str()) != 0)
    return 3;
  auto after = tarnwick::updater::running_executable();
  if (!after)
    return 4;
  std::printf("%s\n", after->c_str());
  return 0;
}
