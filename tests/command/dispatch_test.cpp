// Dispatch through a table of test commands shaped like real ones.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "tarnwick/command/table.h"
#include "tarnwick/fs/fs_error.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::command {
namespace {

using testing::HeadlessApp;

// Sends invocations to a CommandTable and checks what reaches the reply handle. The Dispatch
// fixture registers the commands; send() returns at once with a future, and call() waits for the
// reply. Commands leave traces in the Notebook or in a counter, so a test can tell whether a body
// ran. The Notebook reaches its command as managed state, not from the payload, and its state_name
// appears in the error when it is not registered.
struct Notebook {
  static constexpr std::string_view state_name = "Notebook";
  std::mutex mutex;
  std::vector<std::string> writes;
};

// gtest builds a new fixture for each test, so the notebook, the counter and the one-shot gate
// start fresh.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    states_.manage(notebook_);
    table_.add_sync(
        "fs_write_text",
        [](Notebook& notebook, const std::string& vault, const std::string& path,
           const std::string& contents) -> std::expected<void, fs::FsError> {
          // The vault name "missing" selects the error path, which turns a typed error into a
          // failed reply. Success has no value and is answered with null.
          if (vault == "missing")
            return std::unexpected(fs::FsError::vault_unavailable(vault));
          std::lock_guard lock(notebook.mutex);
          notebook.writes.push_back(path + "=" + contents);
          return {};
        },
        State<Notebook>{"registry"}, Arg<std::string>{"vault"}, Arg<std::string>{"path"},
        Arg<std::string>{"contents"});
    // The colours are ignored and only the calls counted, so an unchanged counter shows that
    // argument checking stopped the request.
    table_.add_sync(
        "chrome_background",
        [this](std::uint8_t, std::uint8_t, std::uint8_t, bool) {
          ++colour_changes_;
          return std::expected<void, std::string>{};
        },
        Arg<std::uint8_t>{"red"}, Arg<std::uint8_t>{"green"}, Arg<std::uint8_t>{"blue"},
        Arg<bool>{"dark"});
    table_.add_sync(
        "fs_list", [](std::optional<std::string> path) { return path.value_or("<root>"); },
        OptionalArg<std::string>{"path"});
    // Runs on pool_, so its reply may come after dispatch has returned.
    table_.add_async(
        "git_status",
        [this](const std::string& vault) {
          // Blocks a pool thread until the test sets slow_gate_. A promise hands out its future
          // once, so a test may send "slow" only once.
          if (vault == "slow")
            slow_gate_.get_future().wait();
          return vault;
        },
        Arg<std::string>{"vault"});
    // The return type is spelled out because a body that only throws would be deduced as void.
    table_.add_sync("throws", []() -> std::string { throw std::runtime_error("boom"); });
  }

  // Holding the promise here keeps it alive when the table drops the handle without answering.
  // Otherwise the future would become ready with a broken-promise error, and "no reply" could not
  // be seen as a timeout.
  struct Sent {
    bool handled;
    std::shared_ptr<std::promise<testing::Reply>> reply;
    std::future<testing::Reply> future;
  };

  // The handler shares ownership of the promise, so it can still answer from a pool thread.
  // set_value() accepts one value, so a second reply would throw.
  Sent send(std::string name, Payload payload) {
    auto promise = std::make_shared<std::promise<testing::Reply>>();
    auto future = promise->get_future();
    const bool handled = table_.dispatch(Invocation{std::move(name), std::move(payload), "main",
                                                    ReplyHandle([promise](bool ok, Json value) {
                                                      promise->set_value({ok, std::move(value)});
                                                    })});
    return {handled, promise, std::move(future)};
  }

  testing::Reply call(std::string name, Json args) {
    return call(std::move(name), Payload(std::move(args)));
  }
  // For registered names only: an unhandled request gets no answer, and get() would wait for good.
  testing::Reply call(std::string name, Payload payload) {
    auto sent = send(std::move(name), std::move(payload));
    EXPECT_TRUE(sent.handled);
    EXPECT_EQ(sent.future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return sent.future.get();
  }

  std::shared_ptr<Notebook> notebook_ = std::make_shared<Notebook>();
  ManagedState states_;
  HeadlessApp app_{{}};
  // The pool must run two tasks at once, since one test keeps a task blocked while another
  // finishes.
  tasks::TaskPool pool_{2, 8};
  // Declared after the state, the app and the pool because it is constructed from them.
  CommandTable table_{states_, app_, pool_};
  std::atomic<int> colour_changes_ = 0;
  std::promise<void> slow_gate_;
};

TEST_F(Dispatch, NamesMatchExactlyOrNotAtAll) {
  for (const char* name :
       {"FS_LIST", "fs_list ", " fs_list", "fs_lis", "fs_listx", "plugin:fs_list", "Fs_list", ""}) {
    auto sent = send(name, Json::object());
    EXPECT_FALSE(sent.handled) << name;
    // A wait of zero only polls. The future is still pending, so dispatch left the reply for an
    // unknown name untouched.
    EXPECT_EQ(sent.future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
  EXPECT_TRUE(call("fs_list", Json::object()).ok);
}

TEST_F(Dispatch, TheFirstArgumentThatCannotBeTakenIsNamed) {
  struct Case {
    Json args;
    std::string error;
  };
  // Arguments are taken in the order they were declared, not in the payload's order. With vault 5
  // and path 6 both are wrong, yet only vault is named. A null for a required argument is a wrong
  // type, not a missing key.
  const Case cases[] = {
      {{{"vault", "v"}, {"path", "a.md"}},
       "invalid args `contents` for command `fs_write_text`: command fs_write_text missing "
       "required key contents"},
      {{{"vault", "v"}},
       "invalid args `path` for command `fs_write_text`: command fs_write_text missing required "
       "key path"},
      {{{"vault", 5}, {"path", 6}},
       "invalid args `vault` for command `fs_write_text`: invalid type: integer `5`, expected a "
       "string"},
      {{{"vault", "v"}, {"path", nullptr}, {"contents", ""}},
       "invalid args `path` for command `fs_write_text`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto reply = call("fs_write_text", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(c.error));
  }
  // No lock is needed to read the list, because each call has already been answered.
  EXPECT_TRUE(notebook_->writes.empty());
}

// "registry" is the name given to the State parameter. A payload value under that name must not
// replace the managed notebook, and the recorded write shows that the real one was used.
TEST_F(Dispatch, StateNeverComesFromThePayloadAndExtrasAreIgnored) {
  auto reply = call("fs_write_text", {{"vault", "v"},
                                      {"path", "a.md"},
                                      {"contents", "x"},
                                      {"registry", "forged"},
                                      {"app", 1},
                                      {"extra", {1, 2}}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json(nullptr));
  EXPECT_EQ(notebook_->writes, std::vector<std::string>{"a.md=x"});
}

TEST_F(Dispatch, TypedErrorsReplyWithTheirRecord) {
  auto reply = call("fs_write_text", {{"vault", "missing"}, {"path", "a"}, {"contents", ""}});
  EXPECT_FALSE(reply.ok);
  // The error's record is the reply value itself, not wrapped in a message text.
  EXPECT_EQ(json::dump(reply.value), R"({"kind":"vaultUnavailable","detail":"missing"})");
}

TEST_F(Dispatch, NumbersOutOfRangeFailBeforeTheCommandRuns) {
  // 256 and -1 lie just outside the range 0 to 255, 1.5 is no integer, and the string "1" is not
  // converted.
  for (Json red : {Json(256), Json(-1), Json(1.5), Json("1")}) {
    auto reply =
        call("chrome_background", {{"red", red}, {"green", 0}, {"blue", 0}, {"dark", true}});
    EXPECT_FALSE(reply.ok) << red;
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid args `red`")) << reply.value;
  }
  EXPECT_EQ(colour_changes_, 0);
  // The upper bound itself is accepted, and this is the one call that raises the counter.
  EXPECT_TRUE(
      call("chrome_background", {{"red", 255}, {"green", 0}, {"blue", 0}, {"dark", false}}).ok);
  EXPECT_EQ(colour_changes_, 1);
}

TEST_F(Dispatch, NullOptionalIsAbsent) {
  EXPECT_EQ(call("fs_list", Json::object()).value, Json("<root>"));
  EXPECT_EQ(call("fs_list", {{"path", nullptr}}).value, Json("<root>"));
  EXPECT_EQ(call("fs_list", {{"path", "notes"}}).value, Json("notes"));
  // A value of the wrong type is an error; it is not treated as an absent path.
  EXPECT_FALSE(call("fs_list", {{"path", 3}}).ok);
}

// A raw body has no keys to look up, so even an optional argument fails here instead of counting
// as absent.
TEST_F(Dispatch, RawBodiesAreRefusedForEveryArgument) {
  auto reply = call("fs_list", RawBody{{1, 2, 3}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("invalid args `path` for command `fs_list`: command fs_list expected "
                              "a value for key path but the IPC call used a bytes payload"));
}

// Polling without waiting proves that the reply was already set when dispatch returned.
TEST_F(Dispatch, SynchronousRepliesArriveBeforeDispatchReturns) {
  auto sent = send("fs_list", Json::object());
  EXPECT_EQ(sent.future.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
}

// The request counts as handled as soon as the name is known. The bad argument is reported through
// the future, just as a result would be.
TEST_F(Dispatch, AsynchronousArgumentErrorsComeFromTheTask) {
  auto sent = send("git_status", Json::object());
  EXPECT_TRUE(sent.handled);
  auto reply = sent.future.get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("invalid args `vault` for command `git_status`: command git_status "
                              "missing required key vault"));
}

// The slow request goes first and is still waiting when the fast one answers. Setting the gate
// then releases it; without that its task would stay blocked.
TEST_F(Dispatch, AsynchronousRequestsMayFinishInEitherOrder) {
  auto slow = send("git_status", Json{{"vault", "slow"}});
  auto fast = send("git_status", Json{{"vault", "fast"}});
  EXPECT_EQ(fast.future.get().value, Json("fast"));
  EXPECT_EQ(slow.future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  slow_gate_.set_value();
  EXPECT_EQ(slow.future.get().value, Json("slow"));
}

TEST_F(Dispatch, ACommandThatThrowsStillAnswers) {
  auto reply = call("throws", Json::object());
  EXPECT_FALSE(reply.ok);
  // The exception's what() text ends up in the reply, after the command's name.
  EXPECT_EQ(reply.value, Json("command `throws` failed: boom"));
}

// Uses its own empty ManagedState, since the fixture always registers a notebook.
TEST(DispatchState, UnregisteredStateIsAnArgumentFailure) {
  ManagedState states;
  HeadlessApp app{{}};
  tasks::TaskPool pool{1, 1};
  CommandTable table{states, app, pool};
  table.add_sync(
      "fs_list", [](Notebook&) {}, State<Notebook>{"registry"});
  std::optional<testing::Reply> reply;
  // The handler may capture the local by reference because a synchronous command answers before
  // dispatch returns.
  table.dispatch({"fs_list", Payload(Json::object()), "main", ReplyHandle([&](bool ok, Json value) {
                    reply = {ok, value};
                  })});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value,
            Json("invalid args `registry` for command `fs_list`: state Notebook is not managed, so "
                 "command fs_list cannot run"));
}

}  // namespace
}  // namespace tarnwick::command
