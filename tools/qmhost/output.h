// What qmhost prints: names made safe for a terminal, echoed input kept
// short, and the one shape of every failure and usage message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qmioe/host.h"
#include "qmioe/status.h"

namespace qmhost_tool {

struct Command;
struct Session;

// The longest echo of the user's input, in printed characters.
inline constexpr size_t kEchoLimit = 80;

// UTF-8 with every control character escaped: \t, \n, \r, \\, \xNN for the
// other C0 controls and DEL, \u{N} for C1 controls, line separators, text
// direction controls and values that are no character.  Whatever else is
// printable stands as it is.
std::string printable(const QMChar* text, size_t length);
std::string printable(std::u32string_view text);
// The same for UTF-8 input; bytes that are not UTF-8 become \xNN.
std::string printable(std::string_view utf8);

// printable(), shortened to kEchoLimit characters by keeping the start and
// the end around "...": for echoing what the user typed.
std::string echo(std::string_view utf8);

// An argument echoed in quotes, shortened and escaped: 'ARG'.
std::string quoted(const std::string& argument);

// A name as every message shows it: what the library acts on, the name
// expanded ('/x/victim'), followed by what was typed when that differs
// ('/x/victim' (from '$VICTIM')).  A name that cannot be expanded is shown
// as typed.
std::string named(Session& session, const std::string& argument);

// Standard output carries data and the lines of every command.  Data go
// through one large area that stdio writes with write(2) in blocks of at
// least kOutputBlock bytes (on a terminal, after every line), behind the
// lines printed with stdio before them; flushOutput, at the end of every
// command, puts them before what is printed next.  startOutput sets it up
// and lets a closed pipe end the process quietly, as it ends the tools of
// the system; writeOutput and outputRoom fail once a write has failed (the
// error number is kept); finishOutput writes what is left, and on a
// failure prints "qmhost: write error: TEXT" and gives kFailed in place of
// result.
inline constexpr size_t kOutputBlock = 64 * 1024;
void startOutput();
bool writeOutput(const void* data, size_t length);
// Room for up to kOutputBlock bytes behind the data gathered so far; the
// bytes put there count once outputTaken says how many.  Null once a write
// has failed.
char* outputRoom(size_t length);
void outputTaken(size_t length);
// A line is complete: written at once on a terminal.
bool outputLineEnd();
bool flushOutput();
int finishOutput(int result);

// The progress of long work on standard error, "qmhost convert: 12 of 100
// MiB", only when standard error is a terminal, the first time a quarter
// of a second after the start and then at most four times a second; the
// line is cleared when the work ends.
class Progress {
 public:
  Progress(const char* command, uint64_t totalBytes);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(uint64_t doneBytes);
  // Whether it is ever shown: work that counts its bytes for it alone can
  // be left undone.
  bool shown() const { return terminal_; }

 private:
  const char* command_;
  uint64_t total_;
  bool terminal_;
  bool shown_ = false;
  int64_t next_;  // when it may be shown next, in milliseconds of the monotonic clock
};

// A library date-time (local seconds since 1960, formed with the zone
// offset the library has now, qmzdtgmt) turned back into the instant it
// stands for and shown in local time as strftime's format gives it; with
// withOffset the instant's own offset follows (2021-03-27T18:32:57-04:00).
// "(no date)" for a value no date stands for.
std::string localDate(Session& session, double libraryTime, const char* format, bool withOffset);

// Reports a failed operation on standard error and returns kFailed:
//   qmhost: WHAT: NAME (0xVALUE): description
//   qmhost: system text: ...          (each journaled system text)
// what names the operation and its subjects, shown with quoted() or
// named().  Some operations return a plain 1 that is no status:
// meaningOfOne then says what it means.
int reportFailure(Session& session, const std::string& what, QMStatus status, const char* meaningOfOne = nullptr);

// Reports a failure that a sentence says better than a status:
//   qmhost: WHAT: SENTENCE
// and returns kFailed.
int reportProblem(const std::string& what, const std::string& sentence);

// Reports bad usage of a command (problem, usage line, where help is) on
// standard error and returns kUsage.
int reportUsage(const Command& command, const std::string& problem);

}  // namespace qmhost_tool
