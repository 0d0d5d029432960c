// Safe names, short echoes and the failure and usage messages (output.h).
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "command.h"
#include "options.h"
#include "qmioe/runtime.h"

namespace qmhost_tool {

namespace {

// Escapes text for the terminal and words the failure and usage messages. UTF-8 goes through
// pieces(), which decodes it and gives each character to shown(); library characters go to shown()
// directly. echo() shortens by whole pieces, so an escape or a multi-byte character is never cut
// in half. Both forms of reportFailure() end in the one taking a vector, which echoes the subjects
// and then adds the session's journaled texts.
struct Escape {
  char32_t character;
  const char* text;
};
// The backslash is escaped too, so a printed \n is a line break in the text, while a typed
// backslash and n come out as \\n.
constexpr Escape kEscapes[] = {{U'\t', "\\t"}, {U'\n', "\\n"}, {U'\r', "\\r"}, {U'\\', "\\\\"}};

// Invisible characters that move or hide text on a terminal.
struct Range {
  // Both ends belong to the range.
  char32_t first, last;
};
constexpr Range kHidden[] = {{0x80, 0x9F}, {0x200E, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069},
                             {0xD800, 0xDFFF}, {0xFFFE, 0xFFFF}};

// Expects c to be at most 0x10FFFF, which shown() ensures by escaping larger values first.
// Example: U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One character as printed.
std::string shown(char32_t c) {
  // Looked up before the control range below, so a tab is printed as \t and not as \x09.
  for (const Escape& escape : kEscapes)
    if (escape.character == c) return escape.text;
  char buffer[16];
  if (c < 0x20 || c == 0x7F) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    return buffer;
  }
  bool hidden = c > 0x10FFFF;
  for (const Range& range : kHidden) hidden = hidden || (c >= range.first && c <= range.last);
  if (hidden) {
    std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
    return buffer;
  }
  std::string out;
  appendUtf8(out, c);
  return out;
}

std::string byteShown(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
  return buffer;
}

// The length of the UTF-8 sequence a lead byte starts, 0 for no lead byte.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms, and leads above F4
  // because their values would lie beyond 0x10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// UTF-8 input as printed pieces, one per character (or per stray byte).
std::vector<std::string> pieces(std::string_view utf8) {
  static constexpr char32_t kLeadMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::vector<std::string> result;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    size_t length = sequenceLength(lead);
    // Length 0 selects a mask of 0; such a byte is then refused by valid, not by its value.
    char32_t c = lead & kLeadMasks[length];
    bool valid = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and values beyond the last character are no UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF decodes to 0x2F, below the 0x800 a three-byte form must reach, so it is refused.
    // Surrogates pass here and are escaped by shown().
    valid = valid && c >= kSmallest[length] && c <= 0x10FFFF;
    if (!valid) {
      // Only the lead byte is consumed, so decoding resumes at the very next byte and a good
      // character after a broken sequence is kept.
      result.push_back(byteShown(lead));
      ++i;
      continue;
    }
    result.push_back(shown(c));
    i += length;
  }
  return result;
}

size_t characters(const std::string& piece) {
  size_t count = 0;
  // Continuation bytes are not counted, so an accented letter is 1 character and the escape \x1B
  // is 4.
  for (unsigned char byte : piece) count += (byte & 0xC0) != 0x80;
  return count;
}

}  // namespace

std::string printable(const QMChar* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += shown(text[i]);
  return out;
}

// The cast needs QMChar to be as wide as char32_t.
std::string printable(std::u32string_view text) { return printable(reinterpret_cast<const QMChar*>(text.data()), text.size()); }

std::string printable(std::string_view utf8) {
  std::string out;
  for (const std::string& piece : pieces(utf8)) out += piece;
  return out;
}

std::string echo(std::string_view utf8) {
  const std::vector<std::string> all = pieces(utf8);
  size_t total = 0;
  for (const std::string& piece : all) total += characters(piece);
  if (total <= kEchoLimit) return printable(utf8);
  static constexpr std::string_view kGap = "...";
  const size_t room = kEchoLimit - kGap.size();
  // With a limit of 80, 77 characters remain beside the gap: 39 for the head and 38 for the tail.
  const size_t headRoom = room - room / 2, tailRoom = room / 2;
  std::string head, tail;
  size_t used = 0, first = 0;
  for (; first < all.size() && used + characters(all[first]) <= headRoom; ++first) {
    head += all[first];
    used += characters(all[first]);
  }
  used = 0;
  // Walks back from the end and stops at first, so no piece is used in both parts. A piece that
  // does not fit ends the part, which may leave the echo a little shorter than the limit.
  for (size_t last = all.size(); last > first && used + characters(all[last - 1]) <= tailRoom; --last) {
    tail.insert(0, all[last - 1]);
    used += characters(all[last - 1]);
  }
  head.append(kGap);
  head.append(tail);
  return head;
}

int reportFailure(Session& session, const std::string& what, QMStatus status, const char* meaningOfOne) {
  const char* name = ioe_status_name(status);
  if (name != nullptr) {
    std::fprintf(stderr, "qmhost: %s: %s (0x%08X): %s\n", what.c_str(), name, status, ioe_status_description(status));
  } else if (status == 1 && meaningOfOne != nullptr) {
    std::fprintf(stderr, "qmhost: %s: %s (the operation returned 1, which is no status)\n", what.c_str(),
                 meaningOfOne);
  } else {
    std::fprintf(stderr, "qmhost: %s: unknown status (0x%08X): a value this system does not return\n",
                 what.c_str(), status);
  }
  for (const auto& record : session.journal.records())
    for (const std::u32string& insert : record.inserts)
      std::fprintf(stderr, "qmhost: system text: %s\n", printable(insert).c_str());
  return kFailed;
}

int reportProblem(const std::string& what, const std::string& sentence) {
  std::fprintf(stderr, "qmhost: %s: %s\n", what.c_str(), sentence.c_str());
  return kFailed;
}

// problem is printed as it stands, so text from the user must have gone through echo() before, as
// parseArguments does.
int reportUsage(const Command& command, const std::string& problem) {
  std::fprintf(stderr, "qmhost %s: %s\nusage: %s\n('qmhost %s --help' explains it)\n", command.name,
               problem.c_str(), usageLine(command).c_str(), command.name);
  return kUsage;
}

std::string quoted(const std::string& argument) {
  std::string text(1, '\'');
  text.append(echo(argument)).push_back('\'');
  return text;
}

std::string named(Session& session, const std::string& argument) {
  std::string expanded;
  if (!expandName(session, argument, expanded) || expanded == argument) return quoted(argument);
  return quoted(expanded) + " (from " + quoted(argument) + ")";
}

namespace {

// Standard output's first failed write: its error number, 0 while none.
int outputError = 0;

// The data gathered for standard output: area[0, used) is still to be
// written.  Room is asked for a block at a time, so a full area holds at
// least three blocks, which stdio's buffer of one block writes whole.
constexpr size_t kAreaSize = 4 * kOutputBlock;
char area[kAreaSize];
size_t used = 0;
bool lineBuffered = false;  // standard output is a terminal

// Keeps the error number of a failed write; false.
bool keepError() {
  outputError = errno != 0 ? errno : EIO;
  return false;
}

// Writes bytes to standard output; false (the error number kept) when a
// write fails.  Through stdio, which puts them after the lines it holds and
// writes what fills its buffer and whole buffers of the rest at once.
bool writeAll(const char* bytes, size_t length) {
  if (outputError != 0) return false;
  return std::fwrite(bytes, 1, length, stdout) == length || keepError();
}

}  // namespace

bool flushOutput() {
  const size_t length = used;
  used = 0;
  return length == 0 || (writeAll(area, length) && (!lineBuffered || std::fflush(stdout) == 0 || keepError()));
}

void startOutput() {
  static char buffer[64 * 1024];
  lineBuffered = isatty(STDOUT_FILENO) != 0;
  std::setvbuf(stdout, buffer, lineBuffered ? _IOLBF : _IOFBF, sizeof buffer);
  std::signal(SIGPIPE, SIG_DFL);
}

char* outputRoom(size_t length) {
  if (outputError != 0 || length > kOutputBlock) return nullptr;
  if (kAreaSize - used < length && !flushOutput()) return nullptr;
  return area + used;
}

void outputTaken(size_t length) { used += length; }

bool writeOutput(const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  // What does not fit a block goes out directly, after what is gathered.
  if (length > kOutputBlock) return flushOutput() && writeAll(bytes, length);
  char* room = outputRoom(length);
  if (room == nullptr) return false;
  if (length == 0) return true;  // an empty record has no bytes to copy
  std::memcpy(room, bytes, length);
  outputTaken(length);
  return !lineBuffered || std::memchr(bytes, '\n', length) == nullptr || flushOutput();
}

bool outputLineEnd() { return outputError == 0 && (!lineBuffered || flushOutput()); }

int finishOutput(int result) {
  flushOutput();
  if (outputError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0))
    outputError = errno != 0 ? errno : EIO;
  // A reader that went away ends the output, not the work: nothing to say.
  if (outputError == 0 || outputError == EPIPE) return outputError == 0 ? result : kFailed;
  std::fprintf(stderr, "qmhost: write error: %s\n", std::strerror(outputError));
  return kFailed;
}

namespace {

int64_t monotonicMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr int64_t kProgressInterval = 250;

}  // namespace

Progress::Progress(const char* command, uint64_t totalBytes)
    : command_(command),
      total_(totalBytes),
      terminal_(isatty(STDERR_FILENO) != 0),
      next_(monotonicMilliseconds() + kProgressInterval) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::update(uint64_t doneBytes) {
  if (!terminal_) return;
  const int64_t now = monotonicMilliseconds();
  if (now < next_) return;
  next_ = now + kProgressInterval;
  shown_ = true;
  if (total_ != 0)
    std::fprintf(stderr, "\rqmhost %s: %llu of %llu MiB\033[K", command_,
                 static_cast<unsigned long long>(doneBytes >> 20), static_cast<unsigned long long>(total_ >> 20));
  else
    std::fprintf(stderr, "\rqmhost %s: %llu MiB\033[K", command_, static_cast<unsigned long long>(doneBytes >> 20));
}

std::string localDate(Session& session, double libraryTime, const char* format, bool withOffset) {
  // 1960-01-01 to 1970-01-01, the start of the library's date-times.
  constexpr double kSeconds1960To1970 = 315619200.0;
  auto* offsetNow = libraryFunction<decltype(qmzdtgmt)>(session, "qmzdtgmt");
  double gmtOffset = 0.0;
  if (offsetNow == nullptr) return "(no date)";
  offsetNow(&gmtOffset);
  const double since1970 = std::floor(libraryTime - kSeconds1960To1970 - gmtOffset);
  const time_t seconds = static_cast<time_t>(since1970);
  struct tm parts {};
  if (since1970 != static_cast<double>(seconds) || localtime_r(&seconds, &parts) == nullptr) return "(no date)";
  char text[64];
  if (std::strftime(text, sizeof text, format, &parts) == 0) return "(no date)";
  std::string date = text;
  if (withOffset) {
    // The instant's own offset, +HH:MM.
    const long offset = parts.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    date += zone;
  }
  return date;
}

}  // namespace qmhost_tool
