#include "answer_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support_files.h"

namespace {

// Answers come from a file, as when they are redirected to the tool.
class Answers {
 public:
  explicit Answers(const std::string& typed) {
    start_answers(reader, folder.open_holding("answers", typed));
  }
  ~Answers() { close_file(reader.input_file); }
  std::string token() {
    char name[260];
    int length = 0;
    const Answer answer = read_token(reader, name, sizeof name, length);
    if (answer == Answer::ended) return "<ended>";
    if (answer == Answer::too_long) return "<too long>";
    return name;
  }
  std::string integer() {
    std::int32_t value = 12345;
    const Answer answer = read_integer(reader, value);
    if (answer == Answer::ended) return "<ended>";
    if (answer == Answer::not_a_number) return "<not a number>";
    return std::to_string(value);
  }
  ScratchFolder folder;
  AnswerReader reader;
};

TEST(AnswerReader, IntegersWrapModulo2To32) {
  const struct {
    const char* typed;
    const char* value;
  } cases[] = {
      {"7", "7"},
      {"+31", "31"},
      {"-1", "-1"},
      {"007", "7"},
      {"2147483647", "2147483647"},
      {"2147483648", "-2147483648"},
      {"4294967296", "0"},
      {"4294967299", "3"},
      {"-2147483649", "2147483647"},
      {"99999999999999999999", "1661992959"},
      {"  \n\t 5", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, Answers(c.typed).integer()) << c.typed;
}

TEST(AnswerReader, IntegerStopsAtTheFirstNonDigitWhichStaysUnread) {
  Answers answers("3.5 x -y +");
  EXPECT_EQ("3", answers.integer());
  EXPECT_EQ("<not a number>", answers.integer());
  EXPECT_EQ(".5", answers.token());
  EXPECT_EQ("<not a number>", answers.integer());
  EXPECT_EQ("x", answers.token());
  EXPECT_EQ("<not a number>", answers.integer());  // the sign is taken, "y" stays
  EXPECT_EQ("y", answers.token());
  EXPECT_EQ("<ended>", answers.integer());  // a lone sign, then the input ends
}

// Only the six ASCII blanks separate answers: a NUL, a no-break space or
// a next-line byte (blanks in some locales) is part of the token.
TEST(AnswerReader, TokensEndOnlyAtTheSixBlanks) {
  Answers answers(std::string("a\vb\fc\rd\te f\xA0g h\x85i x\0y", 21));
  for (const char* expected : {"a", "b", "c", "d", "e", "f\xA0g", "h\x85i"})
    EXPECT_EQ(expected, answers.token());
  EXPECT_EQ("x", answers.token());  // as a C string: the NUL and "y" are in it too
  EXPECT_EQ("<ended>", answers.token());
}

TEST(AnswerReader, TokensSpanRefillsAndLongOnesAreConsumedWhole) {
  const std::string padding(ANSWER_BUFFER_SIZE - 3, ' ');
  Answers answers(padding + "straddling.txt\n" + std::string(300, 'n') + " next");
  EXPECT_EQ("straddling.txt", answers.token());
  EXPECT_EQ("<too long>", answers.token());
  EXPECT_EQ("next", answers.token());
  EXPECT_EQ("<ended>", answers.token());
  EXPECT_EQ("<ended>", answers.token());  // and stays ended
}

TEST(AnswerReader, CtrlZEndsTheInputOnlyAtTheStartOfALine) {
  EXPECT_EQ("<ended>", Answers("\x1a name\n").token());
  EXPECT_EQ("<ended>", Answers("\n\x1a\n").integer());
  Answers answers("a\x1a \x1a\r\n\x1a more\n");
  EXPECT_EQ("a\x1a", answers.token());
  EXPECT_EQ("\x1a", answers.token());
  EXPECT_EQ("<ended>", answers.token());
}

TEST(AnswerReader, DiscardLineDropsTheRestOfTheLineOnly) {
  Answers answers("abc 5 6\r\n7\n8");
  EXPECT_EQ("<not a number>", answers.integer());
  discard_line(answers.reader);
  EXPECT_EQ("7", answers.integer());
  discard_line(answers.reader);
  EXPECT_EQ("8", answers.integer());
  discard_line(answers.reader);  // at the end of input: nothing to drop
  EXPECT_EQ("<ended>", answers.integer());
}

// A name typed with blanks in it ("My Data\run 1.txt") leaves words on
// its line; a name typed alone, or last on its line, leaves none.
TEST(AnswerReader, TellsWhetherWordsFollowOnTheSameLine) {
  Answers answers("C:\\My Data\\run 1.txt\nin.txt \t\r\nf r\n");
  EXPECT_EQ("C:\\My", answers.token());
  EXPECT_TRUE(more_on_this_line(answers.reader));
  EXPECT_EQ("Data\\run", answers.token());
  EXPECT_TRUE(more_on_this_line(answers.reader));
  EXPECT_EQ("1.txt", answers.token());
  EXPECT_FALSE(more_on_this_line(answers.reader));
  EXPECT_EQ("in.txt", answers.token());
  EXPECT_FALSE(more_on_this_line(answers.reader));  // blanks only
  EXPECT_EQ("f", answers.token());
  EXPECT_TRUE(more_on_this_line(answers.reader));
}

}  // namespace
