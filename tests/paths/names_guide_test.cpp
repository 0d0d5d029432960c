// The user's guide to names (docs/names.md) holds one example a behaviour,
// each a line of the form
//   Example: `expand` `NAME` → `RESULT` (in `FOLDER`, with `VAR=VALUE` and ..., without `VAR`)
//   Example: `expand` `NAME` → fails with `STATUS` (...)
//   Example: `split` `PATH` → directory `D`, name `N`, base `B`, extension none
//   Example: `build` none, `NAME`, `EXT` → `RESULT` (...)
// Every such line is run here as written, against the library.
#include <optional>
#include <string>
#include <vector>

#include "paths/paths_fixture.h"
#include "support/temp_dir.h"

namespace qmtest {
namespace {

// A piece of an example line: a code span's text, or a word of the prose.
struct Token {
  bool code = false;
  std::string text;
};

std::vector<Token> tokens(const std::string& line) {
  std::vector<Token> out;
  std::string word;
  auto endWord = [&] {
    if (!word.empty()) out.push_back({false, word});
    word.clear();
  };
  for (size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '`') {
      endWord();
      const size_t end = line.find('`', at + 1);
      out.push_back({true, line.substr(at + 1, end - at - 1)});
      at = end;
    } else if (c == ' ' || c == ',' || c == '(' || c == ')') {
      endWord();
      if (c == '(') out.push_back({false, "("});
    } else {
      word += c;
    }
  }
  endWord();
  return out;
}

using Part = std::optional<std::string>;  // absent: none

struct Example {
  std::string line;
  std::string call;
  std::vector<Part> args;
  // What it gives: a status name for a failure, else the text (expand,
  // build) or the four parts by label (split).
  std::optional<std::string> failure;
  std::string text;
  std::vector<std::pair<std::string, Part>> parts;
  std::optional<std::string> folder;
  std::vector<std::pair<std::string, Part>> environment;  // unset: no value
};

Example parse(const std::string& line) {
  Example example;
  example.line = line;
  const std::vector<Token> all = tokens(line.substr(line.find(':') + 1));
  size_t at = 0;
  example.call = all.at(at++).text;
  for (; at < all.size() && all[at].text != "→"; ++at)
    example.args.push_back(all[at].code ? Part(all[at].text) : std::nullopt);
  std::string label, mode;
  for (++at; at < all.size(); ++at) {
    const Token& token = all[at];
    if (!mode.empty() || token.text == "(") {
      if (!token.code) {
        if (token.text != "and") mode = token.text;
        continue;
      }
      if (mode == "in") example.folder = token.text;
      if (mode == "with") {
        const size_t equals = token.text.find('=');
        example.environment.push_back({token.text.substr(0, equals), token.text.substr(equals + 1)});
      }
      if (mode == "without") example.environment.push_back({token.text, std::nullopt});
      continue;
    }
    if (token.code && label == "with") {
      example.failure = token.text;
    } else if (token.code && !label.empty()) {
      example.parts.push_back({label, token.text});
    } else if (token.code) {
      example.text = token.text;
    } else if (token.text == "none") {
      example.parts.push_back({label, std::nullopt});
    } else {
      label = token.text;
    }
  }
  return example;
}

std::vector<Example> guideExamples() {
  const std::string guide = readFile(QMIOE_SOURCE_DIR "/docs/names.md");
  std::vector<Example> examples;
  for (size_t at = 0; at < guide.size();) {
    const size_t end = std::min(guide.find('\n', at), guide.size());
    const std::string line = guide.substr(at, end - at);
    if (line.rfind("Example: ", 0) == 0) examples.push_back(parse(line));
    at = end + 1;
  }
  return examples;
}

class NamesGuideTest : public PathsTest {
 protected:
  // Runs an example's call; the status and, on success, what it gave.
  QMStatus run(const Example& example, std::string& text, std::vector<std::pair<std::string, Part>>& parts) {
    std::vector<std::u32string> args;
    for (const Part& arg : example.args) args.push_back(arg ? qm(*arg) : std::u32string());
    auto pointer = [&](size_t i) { return example.args.at(i) ? units(args[i]) : nullptr; };
    auto size = [&](size_t i) { return static_cast<int32_t>(args.at(i).size()); };
    if (example.call == "expand") {
      const Expansion e = expand(args.at(0));
      text = e.text;
      return e.status;
    }
    if (example.call == "build") {
      QMChar* result = nullptr;
      int32_t resultLength = 0;
      const QMStatus status =
          ext()->buildPath(ext(), pointer(0), size(0), pointer(1), size(1), pointer(2), size(2), &result, &resultLength);
      if (result != nullptr) text = utf8(result, static_cast<uint32_t>(resultLength));
      EXPECT_EQ(ext()->buildPathDestroy(ext(), result), QM_OK);
      return status;
    }
    EXPECT_EQ(example.call, "split");
    QMChar* at[4] = {};
    int32_t lengths[4] = {};
    const QMStatus status = ext()->splitPath(ext(), pointer(0), size(0), &at[0], &lengths[0], &at[1], &lengths[1],
                                             &at[2], &lengths[2], &at[3], &lengths[3]);
    const char* labels[4] = {"directory", "name", "base", "extension"};
    for (int i = 0; i < 4; ++i)
      parts.push_back({labels[i], at[i] ? Part(utf8(at[i], static_cast<uint32_t>(lengths[i]))) : std::nullopt});
    if (status == QM_OK) {
      EXPECT_EQ(ext()->splitPathDestroy(ext(), at[0], at[1], at[2], at[3]), QM_OK);
    }
    return status;
  }
};

TEST_F(NamesGuideTest, EveryExampleGivesWhatTheGuideSays) {
  const std::vector<Example> examples = guideExamples();
  ASSERT_FALSE(examples.empty()) << "docs/names.md holds no example";
  for (const Example& example : examples) {
    SCOPED_TRACE(example.line);
    // An example that names no folder must not depend on one: it runs in a
    // fresh folder of its own.
    TempDir fresh;
    ScopedCwd cwd(example.folder.value_or(fresh.path()));
    ScopedEnv environment;
    for (const auto& [name, value] : example.environment) {
      if (value)
        environment.set(name, *value);
      else
        environment.unset(name);
    }
    std::string text;
    std::vector<std::pair<std::string, Part>> parts;
    const QMStatus status = run(example, text, parts);
    if (example.failure) {
      EXPECT_EQ(statusName(status), *example.failure);
      continue;
    }
    EXPECT_EQ(statusName(status), statusName(QM_OK));
    if (example.call == "split") {
      EXPECT_EQ(parts, example.parts);
    } else {
      EXPECT_EQ(text, example.text);
    }
  }
  EXPECT_EQ(extraBlocks(), 0);
}

}  // namespace
}  // namespace qmtest
