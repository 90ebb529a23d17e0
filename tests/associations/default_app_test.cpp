// The default Markdown application in a sandboxed desktop: our commands
// through tarnwick-invoke, GIO's own `gio mime` as the oracle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tarnwick/json/json.h"
#include "tarnwick/testing/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using tarnwick::json::Json;

// Runs commands in a throwaway desktop whose home and XDG folders lie under one temporary
// directory. SetUp lays out the folders and a stub program; tests add desktop entries, then call
// invoke(), which goes through run(), which puts environment() before the command. `gio mime` runs
// in the same environment, so both sides read the same files. Each invoke() starts a new process,
// so a claim is visible to the next call only through what was stored on disk.
class DefaultApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // "system" stays empty and serves as the system-wide data and config folder, which keeps the
    // applications of the host machine out of the results.
    for (const char* dir : {"data/applications", "config", "cache", "state", "bin", "system"})
      stdfs::create_directories(home_ / dir);
    // Desktop entries whose program cannot be found are hidden: give ours one.
    std::ofstream(home_ / "bin" / "tarnwick") << "#!/bin/sh\n";
    stdfs::permissions(home_ / "bin" / "tarnwick", stdfs::perms::owner_all);
  }

  // The id is the whole file name, ".desktop" included. Each entry written here handles
  // text/markdown and starts the stub program.
  void install_entry(const std::string& id, const std::string& name) {
    std::ofstream(home_ / "data" / "applications" / id)
        << "[Desktop Entry]\nType=Application\nName=" << name
        << "\nExec=tarnwick %U\nMimeType=text/markdown;\n";
  }
  // The installed entry, its command found on the PATH.
  void install_ours() {
    std::ifstream in(TARNWICK_DESKTOP_TEMPLATE);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 6 is the length of "@EXEC@". If the template lacks the placeholder, find() returns npos and
    // replace() throws, which fails the test.
    text.replace(text.find("@EXEC@"), 6, "tarnwick");
    std::ofstream(home_ / "data/applications/com.tarnwick.app.desktop") << text;
  }

  // `env -i` drops what the test process inherited, so only these variables count. The values are
  // unquoted, so the temporary path must hold no spaces or shell characters. The last space
  // separates the command that run() appends.
  std::string environment() const {
    return "env -i HOME=" + home_.string() + " PATH=" + (home_ / "bin").string() +
           ":/usr/bin:/bin XDG_DATA_HOME=" + (home_ / "data").string() +
           " XDG_DATA_DIRS=" + (home_ / "system").string() +
           " XDG_CONFIG_HOME=" + (home_ / "config").string() +
           " XDG_CONFIG_DIRS=" + (home_ / "system").string() +
           " XDG_CACHE_HOME=" + (home_ / "cache").string() +
           " XDG_STATE_HOME=" + (home_ / "state").string() + " ";
  }

  // Standard error is merged into the result, so an empty string means that the command printed
  // nothing at all, complaints included.
  std::string run(const std::string& command, const std::string& input = "") const {
    const auto in = home_ / "stdin";
    // Written even for empty input: this clears what an earlier run left and gives the command an
    // end of file instead of the test's own input.
    std::ofstream(in) << input;
    FILE* pipe = ::popen((environment() + command + " < " + in.string() + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
      out += buffer;
    if (pipe)
      ::pclose(pipe);
    return out;
  }

  // The command name goes into the JSON text unescaped. A reply that does not parse records a
  // failure and becomes a null Json, so the test carries on.
  Json invoke(const std::string& command) {
    auto line = run(TARNWICK_INVOKE, "{\"cmd\":\"" + command + "\"}\n");
    auto parsed = tarnwick::json::parse_strict(line);
    EXPECT_TRUE(parsed) << line;
    return parsed ? *parsed : Json();
  }

  // Must be declared before home_, which is bound to this object's path during construction.
  tarnwick::testing::TempDir temp_;
  const stdfs::path& home_ = temp_.path();
};

TEST_F(DefaultApp, NoDefaultAtFirst) {
  EXPECT_EQ(tarnwick::json::dump(invoke("markdown_default_app")),
            R"({"ok":true,"value":{"bundleId":null,"appName":null,"isThisApp":false}})");
}

TEST_F(DefaultApp, ClaimMakesThisAppTheDefault) {
  install_ours();
  install_entry("org.example.Editor.desktop", "Example Editor");
  // Another application is made the default first, so the claim has to displace a choice instead
  // of filling a gap.
  run("gio mime text/markdown org.example.Editor.desktop");
  EXPECT_EQ(tarnwick::json::dump(invoke("markdown_default_app")["value"]),
            R"({"bundleId":"org.example.Editor","appName":"Example Editor","isThisApp":false})");

  EXPECT_EQ(tarnwick::json::dump(invoke("claim_markdown_default")), R"({"ok":true,"value":null})");
  const auto oracle = run("gio mime text/markdown");
  // Only the first line names the default; the lines after it list other applications and would
  // blur the check.
  const auto first_line = oracle.substr(0, oracle.find('\n'));
  EXPECT_TRUE(first_line.starts_with("Default application for")) << oracle;
  EXPECT_TRUE(first_line.ends_with(": com.tarnwick.app.desktop")) << oracle;
  EXPECT_EQ(tarnwick::json::dump(invoke("markdown_default_app")["value"]),
            R"({"bundleId":"com.tarnwick.app","appName":"Tarnwick","isThisApp":true})");
}

TEST_F(DefaultApp, IdentifierIsComparedExactly) {
  // The id differs from com.tarnwick.app in letter case alone.
  install_entry("Com.Tarnwick.App.desktop", "Impostor");
  run("gio mime text/markdown Com.Tarnwick.App.desktop");
  EXPECT_EQ(invoke("markdown_default_app")["value"]["isThisApp"], false);
}

// Run from a build folder, with no entry installed: the claim writes the
// user's own entry, which starts this very program, and claims it.
TEST_F(DefaultApp, ClaimFromABuildFolderWritesAUserEntry) {
  // remove() deletes the folder because it is still empty. The claim therefore has to create the
  // folder as well as the entry.
  stdfs::remove(home_ / "data" / "applications");
  EXPECT_EQ(tarnwick::json::dump(invoke("claim_markdown_default")), R"({"ok":true,"value":null})");
  const auto entry = home_ / "data" / "applications" / "com.tarnwick.app.desktop";
  std::ifstream in(entry);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The newlines on both sides make this match the whole Exec line, with no other argument or
  // quoting.
  EXPECT_NE(text.find("\nExec=" TARNWICK_INVOKE " %U\n"), std::string::npos) << text;
  EXPECT_EQ(run("desktop-file-validate " + entry.string()), "");
  std::vector<std::string> names;
  for (const auto& file : stdfs::directory_iterator(entry.parent_path()))
    names.push_back(file.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"com.tarnwick.app.desktop"});  // no temporary left
  const auto oracle = run("gio mime text/markdown");
  EXPECT_TRUE(oracle.substr(0, oracle.find('\n')).ends_with(": com.tarnwick.app.desktop"))
      << oracle;
  EXPECT_EQ(invoke("markdown_default_app")["value"]["isThisApp"], true);
}

// A build folder whose path holds a "%": GIO still finds the program of the
// entry written for it, so the claim holds.
TEST_F(DefaultApp, ClaimFromAFolderWithAPercentSign) {
  stdfs::remove(home_ / "data" / "applications");
  // The folder name holds a space as well as the "%", hence the quotes around the command below.
  // The program is copied there so that its own path holds the sign.
  const auto copy = home_ / "50% build" / "tarnwick-invoke";
  stdfs::create_directories(copy.parent_path());
  stdfs::copy_file(TARNWICK_INVOKE, copy);
  // invoke() would start the program at its usual path, so the copy is run directly and its raw
  // line compared.
  const auto line = run("'" + copy.string() + "'", "{\"cmd\":\"claim_markdown_default\"}\n");
  EXPECT_EQ(line, "{\"ok\":true,\"value\":null}\n");
  const auto entry = home_ / "data" / "applications" / "com.tarnwick.app.desktop";
  EXPECT_EQ(run("desktop-file-validate " + entry.string()), "");
  const auto oracle = run("gio mime text/markdown");
  EXPECT_TRUE(oracle.substr(0, oracle.find('\n')).ends_with(": com.tarnwick.app.desktop"))
      << oracle;
}

TEST_F(DefaultApp, ClaimFailsWhenTheUserEntryCannotBeWritten) {
  stdfs::remove(home_ / "data" / "applications");
  // A plain file where the folder should be blocks the write for any user, root included, which
  // permission bits would not do.
  std::ofstream(home_ / "data" / "applications") << "a file in the way\n";
  const auto reply = invoke("claim_markdown_default");
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"]["kind"], "io");
  EXPECT_TRUE(reply["error"]["detail"].is_string());
  // The failed claim must not leave a default behind either.
  EXPECT_TRUE(run("gio mime text/markdown").starts_with("No default applications"))
      << run("gio mime text/markdown");
}

}  // namespace
