// The plugin against a scripted HTTP service on 127.0.0.1: checks with newer,
// equal and older versions and broken manifests, downloads with their
// progress, and installs that must leave the target untouched unless the
// signature holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "signing.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/testing/scripted_http_server.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::updater {
namespace {

using json::Json;
using tarnwick::testing::TempDir;
using testing::bytes_of;
using testing::SigningKey;

// Drives the updater plugin from check to install against scripted replies and a stand-alone
// folder that holds a pretend executable. The tests share one service, while each has its own
// folder, target file and signing key. Usually `offer` scripts a manifest and a file, runs the
// check and returns the `rid` that the download and install commands take; the test then looks at
// the error, the target and the folder. The replies must be scripted before the command that
// fetches them. Two further tests need no service: one for the settings, one for the path of the
// running executable.
class UpdaterService : public ::testing::Test {
 protected:
  // Starts the service once for the whole suite, since it is a separate python3 process; the
  // suite's teardown releases it explicitly instead of leaving it to the end of the program.
  static void SetUpTestSuite() {
    server_ = std::make_unique<tarnwick::testing::ScriptedHttpServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so the tests can use `server_`
    // without checking it.
    ASSERT_TRUE(server_ && server_->running()) << "python3 could not start the service";
    target_ = dir_.write("bin/tarnwick", kOldExecutable);
    ::chmod(target_.c_str(), 0755);
  }

  static inline const std::string kOldExecutable = "#!old executable\n";

  std::string url(const std::string& path) const { return server_->base() + path; }

  // The stall time of 2 seconds is what ends the replies scripted to stall for 6, and it keeps
  // those cases short.
  UpdaterOptions options() const {
    UpdaterOptions out;
    out.target = target_;
    out.connect_timeout = std::chrono::seconds(5);
    out.stall_time = std::chrono::seconds(2);
    return out;
  }

  // An empty `pubkey` stands for the fixture's own key, so this helper cannot build a plugin
  // without a key. The running version is fixed at 1.0.4, which the versions offered in the tests
  // are measured against.
  std::shared_ptr<UpdaterPlugin> plugin(UpdaterOptions opts, std::string pubkey = {}) {
    Json settings = Json::object();
    settings["endpoints"] = Json::array({url("/latest.json")});
    settings["pubkey"] = pubkey.empty() ? key_.public_key_setting() : pubkey;
    auto made = UpdaterPlugin::from_settings(settings, "1.0.4", std::move(opts));
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void.
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return made ? *made : nullptr;
  }
  std::shared_ptr<UpdaterPlugin> plugin() { return plugin(options()); }

  // Lists the file under this machine's own platform key, so the plugin finds it wherever the
  // tests run. The signature file gets the extra layer of Base64 that `decode_signature` removes.
  static Json manifest(const std::string& version, const std::string& file_url,
                       const std::string& signature_file) {
    Json platform = Json::object();
    platform["url"] = file_url;
    platform["signature"] = json::base64_encode(signature_file);
    Json out = Json::object();
    out["version"] = version;
    out["notes"] = "What is new.";
    out["pub_date"] = "2026-12-01T10:00:00Z";
    out["platforms"] = {{std::string(platform_key()), platform}};
    return out;
  }

  static Json text_reply(int status, const std::string& body) {
    return {{"status", status}, {"body", body}};
  }
  // The script is JSON, whose strings cannot hold arbitrary bytes, so the file travels as Base64.
  static Json file_reply(const std::string& bytes) {
    return {{"status", 200},
            {"headers", {{"Content-Type", "application/octet-stream"}}},
            {"body_base64", json::base64_encode(bytes)}};
  }

  // Scripts a release of `bytes` signed with `signature_file` and checks it.
  std::uint64_t offer(UpdaterPlugin& updater, const std::string& bytes,
                      const std::string& signature_file, Json file = nullptr) {
    // The signature is not judged by the check: a wrong or unreadable one still yields an offer
    // here, and the refusal comes at the install. A `file` that is not null replaces the normal
    // reply, which is how the download tests script a broken one.
    server_->script(
        {{"GET /latest.json",
          text_reply(200, json::dump(manifest("1.0.5", url("/update.bin"), signature_file)))},
         {"GET /update.bin", file.is_null() ? file_reply(bytes) : file}});
    auto checked = updater.check();
    // The outer value says that the check worked, the inner one that it found a newer version; the
    // message tells the two failures apart.
    EXPECT_TRUE(checked.has_value() && checked->has_value())
        << (checked ? "no update" : checked.error().message);
    return checked && *checked ? (*checked)->rid : 0;
  }

  // The folder holds the target and nothing else (no temporary left).
  void expect_only_target() const {
    // Counts entries without looking at their names, so a temporary is noticed whatever it is
    // called. A folder in the target's place also counts as one.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(target_.parent_path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }

  static inline std::unique_ptr<tarnwick::testing::ScriptedHttpServer> server_;
  tarnwick::testing::TempDir dir_;
  std::filesystem::path target_;
  SigningKey key_;
};

TEST_F(UpdaterService, CheckOffersOnlyNewerVersions) {
  struct Case {
    const char* version;
    bool offered;
  };
  // Follows semantic versioning against 1.0.4: a pre-release of a higher version is newer, build
  // metadata such as "+build.7" does not count, and 1.0.4-rc.1 comes before 1.0.4 itself.
  for (const auto& c : std::vector<Case>{{"1.0.5", true},
                                         {"2.0.0-beta.1", true},
                                         {"1.0.4", false},
                                         {"1.0.4+build.7", false},
                                         {"1.0.4-rc.1", false},
                                         {"1.0.3", false},
                                         {"0.9.12", false}}) {
    SCOPED_TRACE(c.version);
    server_->script(
        {{"GET /latest.json",
          text_reply(200, json::dump(manifest(c.version, url("/update.bin"), "sig")))}});
    auto updater = plugin();
    auto result = updater->run_command("check", Json::object(), {});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // A version that is not newer is a successful check with a null result, not an error.
    if (!c.offered) {
      EXPECT_TRUE(result->is_null()) << json::dump(*result);
      continue;
    }
    ASSERT_TRUE(result->is_object());
    EXPECT_EQ((*result)["version"], c.version);
    EXPECT_EQ((*result)["currentVersion"], "1.0.4");
    EXPECT_EQ((*result)["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ((*result)["body"], "What is new.");
    EXPECT_TRUE((*result)["rid"].is_number_unsigned());
    // Collects the keys in the order of the result, so the comparison also fixes their order and
    // rules out extra ones.
    std::vector<std::string> keys;
    for (const auto& [key, value] : result->items())
      keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "currentVersion", "date", "body", "rid"}));
  }
  // Seven checks ran but one request is listed, because each `script` call starts the record anew.
  // It also shows that the last check fetched the manifest and not the update file.
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/latest.json");
}

TEST_F(UpdaterService, BrokenManifestsAreClearErrors) {
  Json missing_platform = manifest("1.0.5", url("/update.bin"), "sig");
  // Moves the only platform entry to another platform's name, so the manifest is complete except
  // for the machine that runs the test.
  missing_platform["platforms"] = {{"windows-x86_64", missing_platform["platforms"].front()}};
  // The pairs hold a reply and a piece of the expected message. Among them, a body of 2 bytes
  // announced as 2000 ends too early, and a redirect from the local service to a plain http
  // address elsewhere must not be followed.
  const std::vector<std::pair<Json, std::string>> cases = {
      {text_reply(404, "Not Found"), "status 404"},
      {text_reply(500, "{}"), "status 500"},
      {text_reply(200, "{\"version\": \"1.0.5\""), "not valid JSON"},
      {text_reply(200, json::dump(missing_platform)),
       "no update for the platform \"" + std::string(platform_key()) + "\""},
      {text_reply(200, json::dump(manifest("1.0.5.1", url("/update.bin"), "sig"))),
       "not a semantic version"},
      {text_reply(200, json::dump(manifest("1.0.5", "http://example.org/update.bin", "sig"))),
       "is not an https address"},
      {text_reply(200, json::dump(manifest("1.0.5", "ftp://127.0.0.1/update.bin", "sig"))),
       "is not an https address"},
      {{{"status", 302}, {"headers", {{"Location", "http://example.org/latest.json"}}}},
       "cannot be fetched: error following redirect"},
      {{{"status", 200}, {"body", "{}"}, {"content_length", 2000}}, "cannot be fetched"},
      {{{"status", 200}, {"body_size", 5000}}, "larger than 4096 bytes"},
      {{{"stall", 6}}, "cannot be fetched"},
  };
  UpdaterOptions small = options();
  // Lies below the scripted body of 5000 bytes, so that reply fails by its size before its content
  // matters.
  small.max_manifest_bytes = 4096;
  auto updater = plugin(small);
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(json::dump(reply));
    server_->script({{"GET /latest.json", reply}});
    // Taken before the command because the stalled case is also judged by time: the 2-second stall
    // time must end it within 5 seconds, while the service would hold it for 6.
    const auto started = std::chrono::steady_clock::now();
    auto result = updater->run_command("check", Json::object(), {});
    ASSERT_FALSE(result.has_value()) << json::dump(*result);
    // Network failures, bad status codes and bad content all share this kind; only the message
    // tells them apart.
    EXPECT_EQ(result.error().kind, UpdaterError::Kind::manifest);
    EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    // The stalled reply is given up well before the service would answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(UpdaterService, DownloadReportsProgressThatAddsUpToTheTotal) {
  // The values repeat every 251 bytes, a prime, so pieces cut at a power of two do not line up
  // with the pattern. A lost, doubled or swapped piece would change the content; a run of one
  // letter would hide a swap.
  std::string bytes(300'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* name;
    bool announced;  // the reply names its length
  };
  for (const auto& c : {Case{"length announced", true}, Case{"length unknown", false}}) {
    SCOPED_TRACE(c.name);
    // The first pass ends with an install, so the old executable is put back for the second.
    dir_.write("bin/tarnwick", kOldExecutable);
    auto updater = plugin();
    Json file = file_reply(bytes);
    if (!c.announced)
      file["content_length"] = nullptr;
    // `file` is passed explicitly because the second pass has its length removed; with a null
    // length the plugin must report `contentLength` as null.
    const auto rid = offer(*updater, bytes, key_.sign(bytes), file);
    std::vector<Json> events;
    auto done = updater->run_command("download", {{"rid", rid}},
                                     [&](const Json& event) { events.push_back(event); });
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_TRUE(done->is_null());
    ASSERT_GE(events.size(), 4u);  // started, more than one piece, finished
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.front()["data"]["contentLength"],
              c.announced ? Json(bytes.size()) : Json(nullptr));
    EXPECT_EQ(events.back(), Json({{"event", "Finished"}}));
    std::uint64_t total = 0;
    // Leaves out the first and the last event, which are "Started" and "Finished"; what lies
    // between must be progress whose lengths add up to 300,000.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      total += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, bytes.size());
    EXPECT_TRUE(TempDir::read(target_) == kOldExecutable);  // a download installs nothing

    // Sends only the `rid`: the plugin has kept the downloaded bytes under it, so downloading and
    // installing can be separate commands.
    auto installed = updater->run_command("install", {{"rid", rid}}, {});
    ASSERT_TRUE(installed.has_value()) << installed.error().message;
    // Compares inside EXPECT_TRUE, so a failure does not print 300,000 bytes twice.
    EXPECT_TRUE(TempDir::read(target_) == bytes);
  }
}

TEST_F(UpdaterService, FailedDownloadsInstallNothing) {
  const std::string bytes(20'000, 'n');
  // The second reply sends 20,000 bytes but announces 25,000, which is under the limit of 30,000,
  // so it fails for being cut short. The 40,000-byte body comes once without a length, where the
  // limit can only be noticed while receiving, and once with it.
  const std::vector<std::pair<Json, std::string>> cases = {
      {text_reply(404, "Not Found"), "status 404"},
      {{{"status", 200}, {"body_base64", json::base64_encode(bytes)}, {"content_length", 25'000}},
       "broke off"},
      {{{"status", 200}, {"body_size", 40'000}, {"content_length", nullptr}}, "larger than"},
      {{{"status", 200}, {"body_size", 40'000}}, "larger than"},
      {{{"stall", 6}}, "cannot be downloaded"},
  };
  UpdaterOptions small = options();
  small.max_download_bytes = 30'000;
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(json::dump(reply));
    auto updater = plugin(small);
    // The signature fits the intended bytes, so the scripted reply is the only thing wrong in each
    // case.
    const auto rid = offer(*updater, bytes, key_.sign(bytes), reply);
    auto result = updater->run_command("download_and_install", {{"rid", rid}}, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdaterError::Kind::download);
    EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    EXPECT_TRUE(TempDir::read(target_) == kOldExecutable);
    // The offer outlives the failed download: the error says that nothing was downloaded, not that
    // the `rid` is unknown. No partial bytes may be kept for an install.
    auto install = updater->run_command("install", {{"rid", rid}}, {});
    ASSERT_FALSE(install.has_value());
    EXPECT_EQ(install.error().message, "The update has not been downloaded yet.");
    expect_only_target();
  }
}

TEST_F(UpdaterService, InstallRefusesBytesTheKeyDidNotSign) {
  const std::string bytes = "#!new executable\n" + std::string(20'000, 'e');
  const SigningKey stranger;
  std::string other_comment = key_.sign(bytes);
  // The text searched for is 18 characters long, so the 9 characters replaced are "timestamp". The
  // leading newline matters: without it the search would stop inside "untrusted comment: " on the
  // first line.
  other_comment.replace(other_comment.find("\ntrusted comment: ") + 18, 9, "Timestamp");
  // In order: the right key over other bytes, another key over the right bytes, a comment changed
  // after signing, and text that is no signature file at all.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {key_.sign(bytes + "!"), "does not match the downloaded file"},
      {stranger.sign(bytes), "not with the update key"},
      {other_comment, "trusted comment that was not signed"},
      {"not a signature file", "four-line"},
  };
  for (const auto& [signature, expected] : cases) {
    SCOPED_TRACE(expected);
    auto updater = plugin();
    const auto rid = offer(*updater, bytes, signature);
    auto result = updater->run_command("download_and_install", {{"rid", rid}}, {});
    ASSERT_FALSE(result.has_value());
    // A signature file that cannot be parsed gives the same kind as one that does not match.
    EXPECT_EQ(result.error().kind, UpdaterError::Kind::signature);
    EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    // `download_and_install` did fetch the bytes, so this shows that the signature is checked
    // before the target is touched.
    EXPECT_TRUE(TempDir::read(target_) == kOldExecutable);
    expect_only_target();
  }
}

TEST_F(UpdaterService, InstallReplacesTheTargetWithTheSignedBytes) {
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "plain");
    // Written as two literals because a hex escape takes in all hex digits that follow, and the E
    // of "ELF" is one.
    std::string bytes =
        "\x7f"
        "ELF new executable";
    // The two passes differ in their filling, so the second cannot succeed on the file that the
    // first left behind.
    bytes += std::string(70'000, prehashed ? 'p' : 'q');
    ::chmod(target_.c_str(), 0700);
    auto updater = plugin();
    const auto rid = offer(*updater, bytes, key_.sign(bytes, prehashed));
    auto result = updater->run_command("download_and_install", {{"rid", rid}}, {});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->is_null());
    EXPECT_TRUE(TempDir::read(target_) == bytes);
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    // The target was set to 0700 above, so 0755 has to come from the install and not from the old
    // file. The mask drops the file type but keeps the set-id and sticky bits, which must be
    // unset.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    expect_only_target();
    // The offer is used up.
    auto again = updater->run_command("install", {{"rid", rid}}, {});
    ASSERT_FALSE(again.has_value());
    // Once installed, the `rid` is forgotten; after a failed download it stays known.
    EXPECT_EQ(again.error().kind, UpdaterError::Kind::resource);
  }
}

TEST_F(UpdaterService, FailedReplacementLeavesTheTargetAndNoTemporary) {
  const std::string bytes = "new executable";
  // A folder in the target's place: the rename fails after the temporary
  // was written.
  std::filesystem::remove(target_);
  // A file cannot be renamed over a directory. The entry put inside lets the test see that the
  // folder was left as it was.
  std::filesystem::create_directory(target_);
  dir_.write("bin/tarnwick/inside", "kept");
  auto updater = plugin();
  const auto rid = offer(*updater, bytes, key_.sign(bytes));
  auto result = updater->run_command("download_and_install", {{"rid", rid}}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, UpdaterError::Kind::install);
  EXPECT_NE(result.error().message.find("cannot replace"), std::string::npos)
      << result.error().message;
  EXPECT_EQ(TempDir::read(target_ / "inside"), "kept");
  // The folder itself is the one entry; a temporary left beside it would be a second.
  expect_only_target();

  // A target in a folder that does not exist.
  UpdaterOptions elsewhere = options();
  // Checking and downloading do not need the target, so the offer still works and the failure
  // comes when the install tries to create its file in the missing folder.
  elsewhere.target = dir_ / "missing" / "tarnwick";
  auto lost = plugin(elsewhere);
  const auto lost_rid = offer(*lost, bytes, key_.sign(bytes));
  auto missing = lost->run_command("download_and_install", {{"rid", lost_rid}}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("cannot create"), std::string::npos)
      << missing.error().message;
}

TEST_F(UpdaterService, CommandsNeedAKnownUpdateAndValidArguments) {
  // Scripts no replies and starts a new record of requests, which the last line needs in order to
  // find it empty.
  server_->script(Json::object());
  auto updater = plugin();
  // A well-formed number that no check handed out is a resource error. A missing, textual or
  // negative `rid` is an argument error, and so is an unknown command.
  const std::vector<std::tuple<std::string, Json, UpdaterError::Kind>> cases = {
      {"download", {{"rid", 99u}}, UpdaterError::Kind::resource},
      {"install", {{"rid", 99u}}, UpdaterError::Kind::resource},
      {"download_and_install", {{"rid", 99u}}, UpdaterError::Kind::resource},
      {"install", Json::object(), UpdaterError::Kind::arguments},
      {"download", {{"rid", "1"}}, UpdaterError::Kind::arguments},
      {"download", {{"rid", -1}}, UpdaterError::Kind::arguments},
      {"restart", Json::object(), UpdaterError::Kind::arguments},
  };
  for (const auto& [command, args, kind] : cases) {
    SCOPED_TRACE(command + " " + json::dump(args));
    auto result = updater->run_command(command, args, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind);
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(UpdaterService, WithoutAKeyEveryCommandSaysSo) {
  // Built directly because the `plugin` helper would put the fixture's key in place of the empty
  // one. Creating the plugin succeeds; the missing key is reported by the commands.
  Json settings = {{"endpoints", Json::array({url("/latest.json")})}, {"pubkey", ""}};
  auto updater = UpdaterPlugin::from_settings(settings, "1.0.4", options());
  ASSERT_TRUE(updater.has_value()) << updater.error().message;
  // Offers a much newer version, so a check that went ahead would find an update instead of
  // failing for another reason.
  server_->script(
      {{"GET /latest.json", text_reply(200, json::dump(manifest("9.0.0", url("/u"), "s")))}});
  for (const char* command : {"check", "download", "download_and_install", "install"}) {
    SCOPED_TRACE(command);
    // The `rid` is well formed but unknown, so the expected kind shows that the key is looked at
    // before the offer.
    auto result = (*updater)->run_command(command, {{"rid", 1u}}, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdaterError::Kind::no_key);
    EXPECT_EQ(result.error().message,
              "No update key is configured in this build, so updates cannot be checked or "
              "installed.");
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST(UpdaterSettings, MalformedSettingsAreRefused) {
  const SigningKey key;
  const std::string good_key = key.public_key_setting();
  const std::string endpoint =
      "https://github.com/tarnwick/tarnwick-app/releases/latest/download/latest.json";
  // The two http addresses that begin with "127." are host names under example.org and not
  // loopback addresses, so comparing the start of the host would wrongly accept them. In the last
  // row "AAAA" decodes to 3 bytes where a key line needs 42.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::array(), "expected an object"},
      {{{"pubkey", good_key}}, "\"endpoints\" is not a list of one address"},
      {{{"endpoints", endpoint}, {"pubkey", good_key}}, "not a list of one address"},
      {{{"endpoints", Json::array({endpoint, endpoint})}, {"pubkey", good_key}},
       "not a list of one address"},
      {{{"endpoints", Json::array({"http://example.org/latest.json"})}, {"pubkey", good_key}},
       "is not an https address"},
      {{{"endpoints", Json::array({"latest.json"})}, {"pubkey", good_key}}, "not an"},
      {{{"endpoints", Json::array({"http://127.0.0.1.example.org/latest.json"})},
        {"pubkey", good_key}},
       "is not an https address"},
      {{{"endpoints", Json::array({"http://127.example.org/latest.json"})}, {"pubkey", good_key}},
       "is not an https address"},
      {{{"endpoints", Json::array({endpoint})}}, "\"pubkey\" is not text"},
      {{{"endpoints", Json::array({endpoint})}, {"pubkey", "###"}}, "not standard Base64"},
      {{{"endpoints", Json::array({endpoint})},
        {"pubkey", json::base64_encode("untrusted comment: k\nAAAA\n")}},
       "Base64 of 42 bytes"},
  };
  for (const auto& [settings, expected] : cases) {
    SCOPED_TRACE(json::dump(settings));
    auto made = UpdaterPlugin::from_settings(settings, "1.0.4");
    ASSERT_FALSE(made.has_value());
    // A bad key also counts as a settings error here, although the message of the key parser is
    // passed on.
    EXPECT_EQ(made.error().kind, UpdaterError::Kind::settings);
    EXPECT_NE(made.error().message.find(expected), std::string::npos) << made.error().message;
  }
  for (const char* fine : {"https://example.org/latest.json", "http://127.0.0.1:9/latest.json",
                           "http://127.1.2.3/latest.json", "http://localhost/latest.json",
                           "http://[::1]:80/latest.json"}) {
    SCOPED_TRACE(fine);
    EXPECT_TRUE(UpdaterPlugin::from_settings(
                    {{"endpoints", Json::array({fine})}, {"pubkey", good_key}}, "1.0.4")
                    .has_value());
  }
}

// The path a restart runs: the executable's own, also once an update has
// been renamed over it while it runs (when the kernel's link names the old,
// unlinked file).
TEST(UpdaterExecutable, RunningExecutableSurvivesItsReplacement) {
  TempDir dir;
  const auto program = dir / "bin" / "tarnwick";
  std::filesystem::create_directories(program.parent_path());
  // Works on a copy, because the program is replaced during the test and the built helper must
  // stay intact.
  std::filesystem::copy_file(TARNWICK_RUNNING_EXECUTABLE, program);
  // Returns what the command printed. A failing exit code adds "(failed)", so the helper's codes 2
  // to 4 spoil the comparison even if some output was right; a pipe that cannot be opened leaves
  // the text empty.
  const auto run = [](const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
      if (::pclose(pipe) != 0)
        out += "(failed)";
    }
    return out;
  };
  EXPECT_EQ(run("'" + program.string() + "'"), program.string() + "\n");
  std::filesystem::copy_file(TARNWICK_RUNNING_EXECUTABLE, dir / "new");
  // With an argument the helper renames that file over itself while it runs and only then prints
  // its path, which must be the same as before, without any mark of the unlinked file.
  EXPECT_EQ(run("'" + program.string() + "' '" + (dir / "new").string() + "'"),
            program.string() + "\n");
  // Shows that the rename took place; otherwise the same path would have been printed without
  // testing a replacement.
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

}  // namespace
}  // namespace tarnwick::updater
