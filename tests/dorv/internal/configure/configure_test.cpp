// The document settings and the commit options: defaults, cells shared by
// every copy, and the two builders.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dorv/internal/configure/commit_options.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/configure/style_config.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;

TEST(DorvConfigure, Defaults) {
  const Configure config;
  EXPECT_FALSE(config.record_timestamp()->load());
  EXPECT_EQ(config.merge_interval()->load(), 1000);
  EXPECT_FALSE(config.detached_editing()->load());
  EXPECT_TRUE(config.container_set()->lock()->empty());
  EXPECT_FALSE(config.extra_flag()->load());
  EXPECT_EQ(config.text_style_config()->read()->size(), 7u);
}

TEST(DorvConfigure, DefaultRichTextStyles) {
  const auto styles = StyleConfigMap::default_rich_text_config();
  const struct {
    const char* key;
    std::uint8_t expand;
  } expected[] = {{"bold", 1},      {"italic", 1},  {"underline", 1}, {"link", 3},
                  {"highlight", 3}, {"comment", 3}, {"code", 3}};
  EXPECT_EQ(styles.size(), std::size(expected));
  for (const auto& [key, expand] : expected) {
    EXPECT_EQ(styles.get(key), StyleConfig{expand}) << key;
  }
  EXPECT_EQ(styles.get("strike"), std::nullopt);
}

// Each cell changed through one copy, seen through another and through a copy
// of a copy.
TEST(DorvConfigure, CopiesShareEveryCell) {
  const struct {
    const char* cell;
    std::function<void(const Configure&)> change;
    std::function<bool(const Configure&)> changed;
  } cells[] = {
      {"record_timestamp", [](const Configure& c) { c.record_timestamp()->store(true); },
       [](const Configure& c) { return c.record_timestamp()->load(); }},
      {"merge_interval", [](const Configure& c) { c.merge_interval()->store(-5); },
       [](const Configure& c) { return c.merge_interval()->load() == -5; }},
      {"detached_editing", [](const Configure& c) { c.detached_editing()->store(true); },
       [](const Configure& c) { return c.detached_editing()->load(); }},
      {"extra_flag", [](const Configure& c) { c.extra_flag()->store(true); },
       [](const Configure& c) { return c.extra_flag()->load(); }},
      {"container_set",
       [](const Configure& c) {
         c.container_set()->lock()->insert(ContainerID::new_root("notes", ContainerType::map()));
       },
       [](const Configure& c) { return c.container_set()->lock()->size() == 1; }},
      {"text_style_config",
       [](const Configure& c) { c.text_style_config()->write()->insert("strike", {2}); },
       [](const Configure& c) {
         return c.text_style_config()->read()->get("strike") == StyleConfig{2};
       }},
  };
  for (const auto& cell : cells) {
    const Configure original;
    const Configure copy = original;
    const Configure copy_of_copy = copy;
    const Configure other;
    cell.change(copy_of_copy);
    EXPECT_TRUE(cell.changed(original)) << cell.cell;
    EXPECT_TRUE(cell.changed(copy)) << cell.cell;
    EXPECT_FALSE(cell.changed(other)) << cell.cell << ": a new Configure has cells of its own";
  }
}

TEST(DorvCommitOptions, StartsEmpty) {
  const CommitOptions options;
  EXPECT_EQ(options.timestamp, std::nullopt);
  EXPECT_EQ(options.origin(), std::nullopt);
  EXPECT_EQ(options.commit_msg(), nullptr);
  EXPECT_FALSE(options.immediate_renew);
}

TEST(DorvCommitOptions, OriginIsInlineUpToSevenBytes) {
  const struct {
    std::string text;
    bool inline_form;
  } cases[] = {{"", true},
               {"sync", true},
               {"1234567", true},
               {"12345678", false},
               {"a longer origin name", false}};
  for (const auto& c : cases) {
    const CommitOptions options = CommitOptions().origin(c.text);
    ASSERT_TRUE(options.origin().has_value()) << c.text;
    EXPECT_EQ(options.origin()->as_str(), c.text);
    EXPECT_EQ(options.origin()->is_inline(), c.inline_form) << c.text;
  }
}

TEST(DorvCommitOptions, BuildersGiveBackChangedOptions) {
  CommitOptions base;
  base.timestamp = 17;
  base.immediate_renew = true;
  const CommitOptions first = base.origin("merge").commit_msg("first");
  const CommitOptions second = first.commit_msg("second");

  EXPECT_EQ(base.origin(), std::nullopt) << "the options built from stay as they were";
  EXPECT_EQ(base.commit_msg(), nullptr);
  EXPECT_EQ(*first.commit_msg(), "first");
  EXPECT_EQ(*second.commit_msg(), "second") << "a later message replaces an earlier one";
  EXPECT_EQ(second.origin()->as_str(), "merge");
  EXPECT_EQ(second.timestamp, 17);
  EXPECT_TRUE(second.immediate_renew);

  // The message is a copy in a buffer of its own.
  std::string text = "edited";
  const CommitOptions copied = CommitOptions().commit_msg(text);
  text[0] = 'E';
  EXPECT_EQ(*copied.commit_msg(), "edited");
}

}  // namespace
}  // namespace dorv::internal
