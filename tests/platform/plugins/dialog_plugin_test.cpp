// The dialog plugin's commands through the command table: argument reading
// and answers, against the scriptable dialogs of the headless shell.
#include "tarnwick/platform/plugins/dialog_plugin.h"

#include <gtest/gtest.h>

#include <future>

#include "tarnwick/command/table.h"
#include "tarnwick/testing/fake_platform.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::platform::plugins {
namespace {

using json::Json;
using testing::FakeDialogs;

// Sends message, open and save through a command table and compares both the JSON reply and the
// request that reached the dialogs. FakeDialogs plays the user: an answer set beforehand is what
// the dialog returns, and no answer means it was closed or cancelled. That fixes the order in each
// case: script the answer, make the call, then read the recorded requests. A new DialogRig for
// each case keeps answers and records from reaching the next one.
Json parse(const std::string& text) {
  return Json::parse(text);
}

// The dialog commands bound in a table of their own, over fake dialogs.
struct DialogRig {
  // The table is declared last but is ready here, because all members are built before the
  // constructor body runs.
  DialogRig() { register_dialog_commands(table); }

  // The answer to "plugin:dialog|{command}" from the page of `window`.
  std::expected<Json, std::string> call(std::string_view command, const Json& args,
                                        std::string window = "vault-2") {
    // The reply callback holds this local by reference, so the call must not return before the
    // answer has arrived; the wait on the future below ensures that. It also works whichever
    // thread delivers the reply.
    std::promise<std::pair<bool, Json>> answer;
    auto future = answer.get_future();
    command::ReplyHandle reply([&answer](bool ok, Json value) {
      // A promise takes one value, so a command that replied twice would throw here.
      answer.set_value({ok, std::move(value)});
    });
    // True means some command took the invocation. This is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(table.dispatch(command::Invocation{"plugin:dialog|" + std::string(command), args,
                                                   std::move(window), std::move(reply)}));
    auto [ok, value] = future.get();
    // A failed command sends its error text as a JSON string, which becomes the error side of the
    // result.
    if (!ok)
      return std::unexpected(value.get<std::string>());
    return value;
  }
  FakeDialogs& dialogs() { return app.fake_dialogs(); }

  // Declaration order matters: the table is built from the states, the app and the pool, so they
  // come first. Destruction runs in reverse and ends the table before the things it was given.
  command::ManagedState states;
  tarnwick::testing::HeadlessApp app{{}};
  tasks::TaskPool pool{1, 1};
  command::CommandTable table{states, app, pool};
};

TEST(DialogPluginArgs, BadArgumentsAreRefusedBeforeAnyDialog) {
  struct Case {
    std::string command;
    std::string args;
    // Compared whole, so a change in wording, argument name or command name fails the row.
    std::string error;
  };
  // The label rows fix which custom sets are valid: `ok` alone or with `cancel`, or `yes` and `no`
  // together, with or without `cancel`. Mixing `ok` with `yes`, `yes` without `no`, and `cancel`
  // alone are refused. Labels must also be non-empty and distinct, because the label is the answer
  // and two equal ones could not be told apart. Variant names are case-sensitive, so "Info" is
  // unknown.
  const std::vector<Case> cases = {
      {"message", "{}", "invalid args `message` for command `message`: missing field `message`"},
      {"message", R"({"message":5})",
       "invalid args `message` for command `message`: invalid type: integer `5`, expected a "
       "string"},
      {"message", R"({"message":"m","title":false})",
       "invalid args `title` for command `message`: invalid type: boolean `false`, expected a "
       "string"},
      {"message", R"({"message":"m","kind":"fatal"})",
       "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of "
       "`info`, `warning`, `error`"},
      {"message", R"({"message":"m","kind":"Info"})",
       "invalid args `kind` for command `message`: unknown variant `Info`, expected one of "
       "`info`, `warning`, `error`"},
      {"message", R"({"message":"m","kind":1})",
       "invalid args `kind` for command `message`: invalid type: integer `1`, expected a string"},
      {"message", R"({"message":"m","buttons":"OkOnly"})",
       "invalid args `buttons` for command `message`: unknown variant `OkOnly`, expected one of "
       "`Ok`, `OkCancel`, `YesNo`"},
      {"message", R"({"message":"m","buttons":7})",
       "invalid args `buttons` for command `message`: invalid type: integer `7`, expected a "
       "button set or custom labels"},
      {"message", R"({"message":"m","buttons":{"maybe":"M"}})",
       "invalid args `buttons` for command `message`: unknown field `maybe`, expected one of "
       "`ok`, `cancel`, `yes`, `no`"},
      {"message", R"({"message":"m","buttons":{"ok":"A","yes":"B"}})",
       "invalid args `buttons` for command `message`: expected the labels `ok` (and `cancel`) "
       "or `yes` and `no` (and `cancel`)"},
      {"message", R"({"message":"m","buttons":{"yes":"Y"}})",
       "invalid args `buttons` for command `message`: expected the labels `ok` (and `cancel`) "
       "or `yes` and `no` (and `cancel`)"},
      {"message", R"({"message":"m","buttons":{"cancel":"C"}})",
       "invalid args `buttons` for command `message`: expected the labels `ok` (and `cancel`) "
       "or `yes` and `no` (and `cancel`)"},
      {"message", R"({"message":"m","buttons":{"ok":""}})",
       "invalid args `buttons` for command `message`: the label `ok` is empty"},
      {"message", R"({"message":"m","buttons":{"ok":3}})",
       "invalid args `buttons` for command `message`: invalid type: integer `3`, expected a "
       "string"},
      {"message", R"({"message":"m","buttons":{"ok":"Same","cancel":"Same"}})",
       "invalid args `buttons` for command `message`: two buttons have the label `Same`"},
      {"message", "[1]",
       "invalid args for command `message`: invalid type: sequence, expected a map"},
      {"open", R"({"multiple":"yes"})",
       "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"open", R"({"directory":1})",
       "invalid args `directory` for command `open`: invalid type: integer `1`, expected a "
       "boolean"},
      {"open", R"({"filters":{}})",
       "invalid args `filters` for command `open`: invalid type: map, expected a sequence"},
      {"open", R"({"filters":[{"name":"Markdown"}]})",
       "invalid args `filters` for command `open`: missing field `extensions`"},
      {"open", R"({"filters":[{"name":"Markdown","extensions":["md",1]}]})",
       "invalid args `filters` for command `open`: invalid type: integer `1`, expected a "
       "string"},
      {"open", R"({"filters":["md"]})",
       "invalid args `filters` for command `open`: invalid type: string \"md\", expected a "
       "filter {name, extensions}"},
      {"save", R"({"defaultPath":3})",
       "invalid args `defaultPath` for command `save`: invalid type: integer `3`, expected a "
       "string"},
      {"save", R"({"title":["t"]})",
       "invalid args `title` for command `save`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    DialogRig rig;
    auto read = rig.call(c.command, parse(c.args), "main");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
    // Arguments are read in full before a dialog opens; an entry in any of these lists would mean
    // the user was asked something by a call that then failed.
    EXPECT_TRUE(rig.dialogs().button_requests().empty());
    EXPECT_TRUE(rig.dialogs().files_requests().empty());
    EXPECT_TRUE(rig.dialogs().save_requests().empty());
  }
}

TEST(DialogPluginArgs, OtherCommandsAreNotTheirs) {
  DialogRig rig;
  // "Message" shows that names are matched with their case, and the empty string that the bare
  // prefix is no command.
  for (std::string_view command : {"ask", "confirm", "Message", ""}) {
    // The callback does nothing because dispatch is expected to return false, so no answer is
    // waited for.
    command::ReplyHandle reply([](bool, Json) {});
    EXPECT_FALSE(rig.table.dispatch(command::Invocation{"plugin:dialog|" + std::string(command),
                                                        Json::object(), "main", std::move(reply)}))
        << command;
  }
}

TEST(DialogPluginMessage, ButtonsShownAndTheAnswerOfEach) {
  struct Case {
    std::string buttons;               // JSON, empty: absent
    std::optional<std::size_t> press;  // none: the box is closed without a button
    std::vector<std::string> shown;
    // An index into `shown`, as is `press`.
    std::size_t default_button;
    std::string answer;
  };
  // Buttons run from dismissing to affirming, and the last is the default: "OkCancel" shows Cancel
  // at 0 and OK at 1, so pressing 1 answers "Ok". The named sets answer with fixed names, which is
  // why the button reads "OK" but the answer is "Ok". Custom labels come back exactly as given,
  // with & and _ untouched, and the order of their JSON keys does not matter.
  const std::vector<Case> cases = {
      {"", std::nullopt, {"OK"}, 0, "Ok"},
      {"null", 0, {"OK"}, 0, "Ok"},
      {R"("Ok")", std::nullopt, {"OK"}, 0, "Ok"},
      {R"("OkCancel")", 1, {"Cancel", "OK"}, 1, "Ok"},
      {R"("OkCancel")", 0, {"Cancel", "OK"}, 1, "Cancel"},
      {R"("OkCancel")", std::nullopt, {"Cancel", "OK"}, 1, "Cancel"},
      {R"("YesNo")", 1, {"No", "Yes"}, 1, "Yes"},
      {R"("YesNo")", std::nullopt, {"No", "Yes"}, 1, "No"},
      {R"({"ok":"Quit Anyway","cancel":"Cancel"})", 1, {"Cancel", "Quit Anyway"}, 1, "Quit Anyway"},
      {R"({"cancel":"Cancel","ok":"Quit Anyway"})",
       std::nullopt,
       {"Cancel", "Quit Anyway"},
       1,
       "Cancel"},
      {R"({"ok":"Copy & Continue to Browser"})",
       std::nullopt,
       {"Copy & Continue to Browser"},
       0,
       "Copy & Continue to Browser"},
      {R"({"yes":"Save","no":"Discard","cancel":"Keep_Editing"})",
       1,
       {"Keep_Editing", "Discard", "Save"},
       2,
       "Discard"},
      {R"({"yes":"Save","no":"Discard","cancel":"Keep_Editing"})",
       2,
       {"Keep_Editing", "Discard", "Save"},
       2,
       "Save"},
      {R"({"yes":"Save","no":"Discard","cancel":"Keep_Editing"})",
       std::nullopt,
       {"Keep_Editing", "Discard", "Save"},
       2,
       "Keep_Editing"},
      {R"({"yes":"Fetch","no":"Never"})", std::nullopt, {"Never", "Fetch"}, 1, "Never"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons);
    DialogRig rig;
    FakeDialogs& dialogs = rig.dialogs();
    // Without a scripted press the fake acts as if the box was closed, and the answer is then that
    // of the dismiss button.
    if (c.press)
      dialogs.answer_button(*c.press);
    Json args = {{"title", "Sync"}, {"message", "Pull first?"}, {"kind", "warning"}};
    // Leaves the key out for the empty string, while the "null" row sends it as an explicit null;
    // both end in a single OK button.
    if (!c.buttons.empty())
      args["buttons"] = parse(c.buttons);
    auto answer = rig.call("message", args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, Json(c.answer));
    auto asked = dialogs.button_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].buttons, c.shown);
    EXPECT_EQ(asked[0].default_button, c.default_button);
    // Index 0 holds for every layout in the table. Closing a "YesNo" box therefore means "No",
    // closing one with three labels means its cancel label, and closing one with a single button
    // counts as pressing it.
    EXPECT_EQ(asked[0].dismiss_button, 0u);
    EXPECT_EQ(asked[0].title, "Sync");
    EXPECT_EQ(asked[0].text, "Pull first?");
    EXPECT_EQ(asked[0].level, MessageLevel::warning);
    // The dialog belongs to the window that made the call, here the default of DialogRig::call.
    EXPECT_EQ(asked[0].parent_window, "vault-2");
  }
}

TEST(DialogPluginMessage, KindsAndDefaults) {
  // A null kind stands for leaving the argument out, which must give the info level. The first
  // element spells out its type because the bare braces after it take theirs from it.
  for (auto [kind, level] : {std::pair<const char*, MessageLevel>{nullptr, MessageLevel::info},
                             {"info", MessageLevel::info},
                             {"warning", MessageLevel::warning},
                             {"error", MessageLevel::error}}) {
    DialogRig rig;
    FakeDialogs& dialogs = rig.dialogs();
    Json args = {{"message", "Done."}};
    if (kind != nullptr)
      args["kind"] = kind;
    ASSERT_TRUE(rig.call("message", args).has_value());
    auto asked = dialogs.button_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].level, level);
    // A missing title reaches the dialog as an empty string; no default text is put in.
    EXPECT_EQ(asked[0].title, "");
  }
}

TEST(DialogPluginChoosers, RequestsAndAnswers) {
  testing::TempDir temp;
  // Created on disk so that defaultPath can name an existing folder. The files named below it,
  // such as a.md and Draft.md, are not created.
  std::filesystem::create_directories(temp / "notes");
  const std::string notes = (temp / "notes").string();
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    std::string name;
    std::string command;
    Json args;
    // Scripts the user's choice before the call; an empty body leaves the dialog cancelled.
    std::function<void(FakeDialogs&)> answer;
    // What the page receives: a plain string for one path, an array when `multiple` is set, and
    // null for a cancelled dialog.
    Json expected;
    // Runs after the call and looks at what the dialog was asked, which the reply alone cannot
    // show.
    std::function<void(const FakeDialogs&)> check;
  };
  // The rows vary three things: which chooser opens, how defaultPath is split, and the shape of
  // the reply. Cancelling with `multiple` set still gives null and not an empty array. The last
  // row sends null as the whole argument value, which counts as no arguments, while a sequence is
  // refused in the test of bad arguments.
  const std::vector<Case> cases = {
      {"open one file, cancelled", "open", Json::object(), [](FakeDialogs&) {}, nullptr,
       [](const FakeDialogs& d) {
         auto r = d.files_requests();
         ASSERT_EQ(r.size(), 1u);
         // With no arguments the dialog picks a single file and has no start folder.
         EXPECT_FALSE(r[0].multiple);
         EXPECT_FALSE(r[0].folders);
         EXPECT_FALSE(r[0].start_folder.has_value());
         EXPECT_EQ(r[0].parent_window, "vault-2");
       }},
      {"open one file",
       "open",
       {{"title", "Pick"}},
       [](FakeDialogs& d) { d.answer_files(Paths{"/home/u/a.md"}); },
       "/home/u/a.md",
       [](const FakeDialogs& d) { EXPECT_EQ(d.files_requests().at(0).title, "Pick"); }},
      {"open several files",
       "open",
       {{"multiple", true}},
       [](FakeDialogs& d) {
         // The second path has a space in it and must come back as one array element, unchanged.
         d.answer_files(Paths{"/a.md", "/b b.md"});
       },
       Json::array({"/a.md", "/b b.md"}),
       [](const FakeDialogs& d) { EXPECT_TRUE(d.files_requests().at(0).multiple); }},
      {"open several files, cancelled",
       "open",
       {{"multiple", true}},
       [](FakeDialogs&) {},
       nullptr,
       [](const FakeDialogs&) {}},
      {"filters carried in order", "open",
       parse(R"({"filters":[{"name":"Markdown","extensions":["md","markdown"]},
                            {"name":"Images","extensions":["png"]}]})"),
       [](FakeDialogs&) {}, nullptr,
       [](const FakeDialogs& d) {
         auto filters = d.files_requests().at(0).filters;
         ASSERT_EQ(filters.size(), 2u);
         EXPECT_EQ(filters[0].name, "Markdown");
         // The order of filters and of their extensions is kept as the page gave it.
         EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
         EXPECT_EQ(filters[1].name, "Images");
       }},
      {"one folder",
       "open",
       {{"directory", true}, {"defaultPath", notes}},
       [&](FakeDialogs& d) { d.answer_folder(std::filesystem::path(notes)); },
       notes,
       [&](const FakeDialogs& d) {
         // A single folder has a request type of its own, so the list of file requests must stay
         // empty.
         ASSERT_EQ(d.folder_requests().size(), 1u);
         EXPECT_TRUE(d.files_requests().empty());
         EXPECT_EQ(d.folder_requests()[0].start_folder, std::filesystem::path(notes));
         EXPECT_EQ(d.folder_requests()[0].parent_window, "vault-2");
       }},
      {"one folder, cancelled",
       "open",
       {{"directory", true}},
       [](FakeDialogs&) {},
       nullptr,
       [](const FakeDialogs& d) { EXPECT_EQ(d.folder_requests().size(), 1u); }},
      {"several folders, filters left out", "open", parse(R"({"directory":true,"multiple":true,
                 "filters":[{"name":"Markdown","extensions":["md"]}]})"),
       [](FakeDialogs& d) {
         d.answer_files(Paths{"/x", "/y"});
       },
       Json::array({"/x", "/y"}),
       [](const FakeDialogs& d) {
         // Several folders go through the files chooser with its `folders` flag set, not through
         // the folder request used for one.
         auto r = d.files_requests().at(0);
         EXPECT_TRUE(r.folders);
         EXPECT_TRUE(r.multiple);
         // Filters choose files by extension, so they are dropped when folders are picked, without
         // an error.
         EXPECT_TRUE(r.filters.empty());
       }},
      {"open starts in the folder of a file path",
       "open",
       {{"defaultPath", notes + "/a.md"}},
       [](FakeDialogs&) {},
       nullptr,
       [&](const FakeDialogs& d) {
         // Only the folder part of ".../notes/a.md" is used when opening; the file name is left
         // out.
         EXPECT_EQ(d.files_requests().at(0).start_folder, std::filesystem::path(notes));
       }},
      {"save with a name",
       "save",
       {{"defaultPath", "Note.md"}},
       [](FakeDialogs& d) { d.answer_save_path(std::filesystem::path("/home/u/Note.md")); },
       "/home/u/Note.md",
       [](const FakeDialogs& d) {
         auto r = d.save_requests().at(0);
         EXPECT_EQ(r.suggested_name, "Note.md");
         // A bare name has no folder part, so the start folder is left unset and not filled with
         // the current directory.
         EXPECT_FALSE(r.start_folder.has_value());
         EXPECT_EQ(r.parent_window, "vault-2");
       }},
      {"save with a full path",
       "save",
       {{"defaultPath", notes + "/Draft.md"}},
       [](FakeDialogs&) {},
       nullptr,
       [&](const FakeDialogs& d) {
         // The path is split in two: ".../notes/Draft.md" gives the name "Draft.md" and the start
         // folder ".../notes".
         auto r = d.save_requests().at(0);
         EXPECT_EQ(r.suggested_name, "Draft.md");
         EXPECT_EQ(r.start_folder, std::filesystem::path(notes));
       }},
      {"save into a folder",
       "save",
       {{"defaultPath", notes}, {"filters", parse(R"([{"name":"HTML","extensions":["html"]}])")}},
       [](FakeDialogs&) {},
       nullptr,
       [&](const FakeDialogs& d) {
         auto r = d.save_requests().at(0);
         // The path names an existing folder, so all of it becomes the start folder. Splitting it
         // like a file path would have suggested "notes" as the file name.
         EXPECT_EQ(r.suggested_name, "");
         EXPECT_EQ(r.start_folder, std::filesystem::path(notes));
         ASSERT_EQ(r.filters.size(), 1u);
         EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"html"});
       }},
      {"save, cancelled", "save", Json::object(), [](FakeDialogs&) {}, nullptr,
       [](const FakeDialogs& d) { EXPECT_EQ(d.save_requests().at(0).suggested_name, ""); }},
      {"null arguments", "save", nullptr, [](FakeDialogs&) {}, nullptr,
       [](const FakeDialogs& d) { EXPECT_EQ(d.save_requests().size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig;
    FakeDialogs& dialogs = rig.dialogs();
    // Has to come before the call, which does not return until the dialog has been answered.
    c.answer(dialogs);
    auto answer = rig.call(c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, c.expected);
    c.check(dialogs);
  }
}

TEST(DialogPluginChoosers, PathsThatAreNotUtf8AreAnErrorNotMangled) {
  using Paths = std::vector<std::filesystem::path>;
  // In UTF-8 the byte E9 opens a three-byte sequence, but a plain "." follows it, so the path
  // cannot be decoded.
  const std::filesystem::path bad("/home/u/caf\xE9.md");  // Latin-1 bytes
  // EF BF BD is U+FFFD, the replacement character. It stands in for the bad byte in the message
  // only, which keeps the error text itself valid UTF-8.
  const std::string error = "the chosen path is not valid UTF-8: /home/u/caf\xEF\xBF\xBD.md";
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::function<void(FakeDialogs&)> answer;
  };
  const std::vector<Case> cases = {
      {"one file", "open", Json::object(), [&](FakeDialogs& d) { d.answer_files(Paths{bad}); }},
      {"one of several",
       "open",
       {{"multiple", true}},
       [&](FakeDialogs& d) {
         // One bad path fails the whole call; the good one is not returned alone, which would hide
         // that a chosen file was left out.
         d.answer_files(Paths{"/fine.md", bad});
       }},
      {"a folder", "open", {{"directory", true}}, [&](FakeDialogs& d) { d.answer_folder(bad); }},
      {"a save path", "save", Json::object(), [&](FakeDialogs& d) { d.answer_save_path(bad); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig;
    FakeDialogs& dialogs = rig.dialogs();
    c.answer(dialogs);
    auto answer = rig.call(c.command, c.args);
    ASSERT_FALSE(answer.has_value());
    // The same text is expected from all four choosers.
    EXPECT_EQ(answer.error(), error);
  }
  // Valid UTF-8 beyond ASCII passes through byte for byte.
  DialogRig rig;
  FakeDialogs& dialogs = rig.dialogs();
  // C3 A9 is an e with an acute accent and E2 80 94 a long dash. The space after each also ends
  // the hex escape, which would otherwise take in any hex digits that follow.
  dialogs.answer_files(Paths{"/home/u/caf\xC3\xA9 \xE2\x80\x94 notes.md"});
  auto answer = rig.call("open", Json::object());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, Json("/home/u/caf\xC3\xA9 \xE2\x80\x94 notes.md"));
}

}  // namespace
}  // namespace tarnwick::platform::plugins
