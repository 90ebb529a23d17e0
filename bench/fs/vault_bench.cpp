// By hand: "fs_list_all" on a generated vault of 20,000 notes in 500 folders
// beside `find` on the same tree, "fs_read_texts" of all of them in one call
// beside Python reading the same files, and "fs_write_text" of 10,000 small
// notes, all through the headless shell's command table.
//   fs_vault_bench [FOLDER]   (default: a scratch folder in the temp folder)
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/vault/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `command` and answers how many lines it printed.
std::size_t lines_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return 0;
  std::size_t lines = 0;
  // An int keeps EOF apart from the byte 0xFF. Reading to the end also makes a caller's timing
  // cover the command's whole output; a last line without a newline is not counted.
  for (int c; (c = std::fgetc(pipe)) != EOF;)
    lines += c == '\n' ? 1 : 0;
  ::pclose(pipe);
  return lines;
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

// Builds the vault, starts the shell on it, then times listing, reading and writing in that order.
// Writing comes last so that its notes are not among those listed and read in this run.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string scratch = argc > 1 ? argv[1] : (fs::temp_directory_path() / "tarnwick-bench-XXXXXX");
  // mkdtemp fills in the X's inside scratch itself, so base must be taken from it afterwards. A
  // folder given as an argument is used under its own name.
  if (argc <= 1 && ::mkdtemp(scratch.data()) == nullptr)
    return 1;
  const fs::path base = scratch, root = base / "vault";

  // 500 folders of 40 notes make the 20,000 files.
  constexpr int folders = 500, per_folder = 40;
  for (int f = 0; f < folders; ++f) {
    const auto folder = root / ("folder-" + std::to_string(f));
    fs::create_directories(folder);
    for (int n = 0; n < per_folder; ++n)
      std::ofstream(folder / ("note-" + std::to_string(n) + ".md")) << "# Note " << n << "\n";
  }

  tarnwick::testing::HeadlessShell::Options options;
  // The shell's data lies beside the vault, not in it, so find and Python, which walk only root,
  // do not meet it.
  options.dirs.data = base / "data";
  auto shell = tarnwick::testing::HeadlessShell::start(options);
  if (!shell) {
    std::cerr << shell.error() << "\n";
    return 1;
  }
  const auto id = (*shell)->states().get<tarnwick::vault::VaultRegistry>()->register_root(root)->id;

  constexpr int rounds = 5;
  double listing = 0, finding = 0;
  std::size_t listed = 0, found = 0;
  // Both sides run in every round, so a change in the machine's load during the run touches both.
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto reply = (*shell)->invoke("fs_list_all", {{"vault", id}});
    listing += seconds_since(start);
    listed = reply.value.size();
    start = Clock::now();
    // Hidden entries are pruned, and each file gives one line, so the line count is the file
    // count. The doubled backslash leaves the newline for find to expand.
    found = lines_of("find '" + root.string() +
                     "' -name '.*' -prune -o -type f -printf '%P %s %T@\\n'");
    finding += seconds_since(start);
  }
  std::cout << "fs_list_all: " << listed << " files in " << listing / rounds * 1000 << " ms\n"
            << "find:        " << found << " files in " << finding / rounds * 1000 << " ms\n"
            << "ratio fs_list_all / find: " << listing / finding << "\n";
  std::cout << "load: " << load_average() << "\n";

  // Built before the clock starts, so the reading time covers the call and not the making of its
  // argument.
  auto paths = tarnwick::json::Json::array();
  for (int f = 0; f < folders; ++f)
    for (int n = 0; n < per_folder; ++n)
      paths.push_back("folder-" + std::to_string(f) + "/note-" + std::to_string(n) + ".md");
  double reading = 0, python = 0;
  std::size_t answered = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto reply = (*shell)->invoke("fs_read_texts", {{"vault", id}, {"paths", paths}});
    reading += seconds_since(start);
    answered = reply.value.size();
    start = Clock::now();
    // The newlines in the script are real ones, kept by the shell's single quotes, and root
    // arrives as sys.argv[1]. It prints a length per file, but the line count is dropped: only the
    // time matters here.
    lines_of(
        "python3 -c 'import os,sys\nfor b,_,ns in os.walk(sys.argv[1]):\n for n in ns: "
        "print(len(open(os.path.join(b,n),\"rb\").read()))' '" +
        root.string() + "'");
    python += seconds_since(start);
  }
  std::cout << "fs_read_texts: " << answered << " notes in " << reading / rounds * 1000 << " ms\n"
            << "python:        " << paths.size() << " notes in " << python / rounds * 1000
            << " ms (its start included)\n";

  constexpr int writes = 10'000;
  const auto start = Clock::now();
  // The remainder spreads the notes over 100 folders of 100: number 1234 goes to
  // written/34/n1234.md.
  for (int i = 0; i < writes; ++i) {
    auto reply = (*shell)->invoke(
        "fs_write_text",
        {{"vault", id},
         {"path", "written/" + std::to_string(i % 100) + "/n" + std::to_string(i) + ".md"},
         {"contents", "# Small note " + std::to_string(i) + "\n"}});
    // One refused write ends the run, since the average below divides by all 10,000.
    if (!reply.ok) {
      std::cerr << reply.value.dump() << "\n";
      return 1;
    }
  }
  // Seconds for the whole loop: 2 s would print as 2000 ms and 200 us per note.
  const double writing = seconds_since(start);
  std::cout << "fs_write_text: " << writes << " notes in " << writing * 1000 << " ms ("
            << writing / writes * 1e6 << " us per note, each flushed to disk)\n";
  // Only the scratch folder made here is removed; a folder named by the caller stays, with all
  // that was written into it.
  if (argc <= 1)
    fs::remove_all(base);
  return 0;
}
