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

// A name from the command line as it is shown: escaped and in quotes.
std::string shownName(const std::string& argument);

// A local date-time of the library (seconds since 1960) as strftime's
// format gives it ("%Y-%m-%dT%H:%M:%S": 2031-05-01T09:30:00); "(no date)"
// for a value no date stands for.
std::string localDate(double localSeconds, const char* format);

// Reports a failed operation on standard error and returns kFailed:
//   qmhost: OPERATION 'SUBJECT' ...: NAME (0xVALUE): description
//   qmhost: system text: ...          (each journaled system text)
// Each subject (what the operation was given) is echoed in quotes,
// shortened and escaped.  Some operations return a plain 1 that is no
// status: meaningOfOne then says what it means.
int reportFailure(Session& session, std::string_view operation, const std::vector<std::string>& subjects,
                  QMStatus status, const char* meaningOfOne = nullptr);
int reportFailure(Session& session, std::string_view operation, const std::string& subject, QMStatus status,
                  const char* meaningOfOne = nullptr);

// Reports bad usage of a command (problem, usage line, where help is) on
// standard error and returns kUsage.
int reportUsage(const Command& command, const std::string& problem);

}  // namespace qmhost_tool
