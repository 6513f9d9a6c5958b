// The command link as a console may really send it: commands glued together, cut anywhere,
// junk around them; each text goes through ParseCommand as the station reads it.
#include "teacherlink/CommandFramer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "teacherlink/LinkWire.h"

namespace teacherlink {
namespace {

struct Seen {
  std::string text;
  std::optional<Command> command;
  int mode = 0;
};

std::vector<Seen> FeedAll(CommandFramer& framer, const std::vector<std::string>& sends) {
  std::vector<Seen> seen;
  for (const std::string& bytes : sends) {
    for (const std::string& text :
         framer.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
      const auto parsed =
          ParseCommand(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      seen.push_back({text, parsed ? std::optional(parsed->command) : std::nullopt,
                      parsed ? parsed->recordMode : 0});
    }
  }
  return seen;
}

std::string Z(const char* text) { return std::string(text) + '\0'; }

TEST(CommandFramer, SplitsAtEveryNulAcrossReceives) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;
    std::vector<std::optional<Command>> commands;
  } cases[] = {
      {"two in one send", {Z("CMD<PAUSE_RECORD>") + Z("CMD<RESUME_RECORD>")},
       {Command::PauseRecord, Command::ResumeRecord}},
      {"one split in three", {"CMD<STO", "P_REC", Z("ORD>")}, {Command::StopRecord}},
      {"split after the word, NUL alone", {"CMD<START_PREVIEW>", std::string(1, '\0')},
       {Command::StartPreview}},
      {"junk before the record word", {Z("xxCMD<START_RECORD>0")}, {Command::StartRecord}},
      {"trailing characters", {Z("CMD<START_PREVIEW>x")}, {std::nullopt}},
      {"empty texts between NULs", {std::string(2, '\0') + Z("CMD<PAUSE_RECORD>")},
       {std::nullopt, std::nullopt, Command::PauseRecord}},
  };
  for (const Case& c : cases) {
    CommandFramer framer;
    const std::vector<Seen> seen = FeedAll(framer, c.sends);
    ASSERT_EQ(seen.size(), c.commands.size()) << c.name;
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].command, c.commands[i]) << c.name;
  }
}

TEST(CommandFramer, KeepsTheRecordModeOfEachText) {
  CommandFramer framer;
  const auto seen = FeedAll(framer, {Z("xxCMD<START_RECORD>0") + Z("CMD<START_RECORD>1")});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].mode, 0);
  EXPECT_EQ(seen[1].mode, 1);
}

TEST(CommandFramer, DropsAnOverlongTextWholeAndGoesOn) {
  CommandFramer framer;
  // 5000 bytes without NUL, then a command glued to the end of that text, then a clean one:
  // nothing of the long text may pass, not even the command at its tail.
  const std::string flood(5000, 'A');
  auto seen = FeedAll(framer, {flood, "CMD<START_RECORD>0", Z(""), Z("CMD<PAUSE_RECORD>")});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, Command::PauseRecord);

  // Just under the limit is still one text.
  CommandFramer edge;
  seen = FeedAll(edge, {std::string(kMaxCommandText - 1, 'B') + '\0'});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text.size(), kMaxCommandText - 1);
}

}  // namespace
}  // namespace teacherlink
