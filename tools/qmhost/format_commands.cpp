// qmhost fmt and mktemp: the library's format engine with arguments typed
// by their directives, and unique work-file names.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "command.h"
#include "qmioe/format.h"

namespace qmhost_tool {

namespace {

// What a directive reads, in the library's order of rank.
enum class Kind { None, Character, Int, LongLong, Pointer, Double, LongDouble, Text, Bytes };

// A default-constructed entry has kind None, which argumentsOf takes to mean that no directive
// reads this number.
struct Wanted {
  Kind kind = Kind::None;
  char directive = 0;  // for messages
};

// The engine reads an argument used by several numbered directives as the
// highest-ranked kind among them; strings rank as pointers.
int rank(Kind kind) {
  // Only the order of these numbers matters. With "%1$d %1$f" argument 1 is first an Int (2), then
  // a Double (5), so the block must hold a double for it.
  switch (kind) {
    case Kind::None: return 0;
    case Kind::Character: return 1;
    case Kind::Int: return 2;
    case Kind::LongLong: return 3;
    case Kind::Pointer: case Kind::Text: case Kind::Bytes: return 4;
    case Kind::Double: return 5;
    case Kind::LongDouble: return 6;
  }
  return 0;
}

// The arguments a format reads, in the order it reads them: the same
// grammar as the engine's (numbers with "$", flags, "*" widths and
// precisions, h, l, ll and L).  Malformed directives read nothing.
// refused: a number the engine refuses before it reads anything.
std::vector<Wanted> argumentsOf(const std::u32string& format, bool& refused) {
  // Set even when the rest of the format is well formed. The scan still runs to the end, so a
  // caller has to look at refused before it uses the returned list.
  refused = false;
  std::vector<Wanted> sequential;
  // Eleven entries let the numbers 1 to 10 index directly; entry 0 stays unused.
  std::vector<Wanted> numbered(11);
  bool positional = false;
  const size_t n = format.size();
  // Reading past the end gives 0, which matches no character of the grammar, so the lookahead
  // below needs no bounds checks of its own.
  auto at = [&](size_t i) -> char32_t { return i < n ? format[i] : 0; };
  // Moves i past the digits and returns their value, held at 1000 so that a long run cannot
  // overflow. Since 1000 is above 10, an oversized argument number is still refused.
  auto digits = [&](size_t& i) {
    size_t value = 0;
    while (at(i) >= '0' && at(i) <= '9') value = std::min<size_t>(value * 10 + (at(i++) - '0'), 1000);
    return value;
  };
  // A "%" that is the last character starts no directive, hence the bound i + 1 < n.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1, number = 0;
    std::vector<size_t> starNumbers;
    size_t plainStars = 0;
    bool flags = true;
    // Leading digits are an argument number only when "$" follows: "%12$d" gives number 12, while
    // "%12d" gives a width of 12. After a width no flags may come, so flags is cleared and the
    // scan goes straight on to the precision. A leading 0 is not taken here; it is read as a flag.
    if (at(j) >= '1' && at(j) <= '9') {
      size_t k = j, value = digits(k);
      if (at(k) == '$') {
        number = value;
        j = k + 1;
      } else {
        j = k;
        flags = false;
      }
    }
    // A width or a precision: digits, "*" or "*" digits "$".
    auto starOrDigits = [&] {
      if (at(j) != '*') {
        digits(j);
        return;
      }
      ++j;
      if (at(j) < '0' || at(j) > '9') {
        ++plainStars;
        return;
      }
      // "*" followed by digits must end in "$", as in "%1$*2$d", where argument 2 is the width.
      // "%*5d" lacks the "$" and marks the whole format as refused.
      starNumbers.push_back(digits(j));
      if (at(j) == '$')
        ++j;
      else
        refused = true;
    };
    if (flags) {
      while (at(j) == '-' || at(j) == '+' || at(j) == ' ' || at(j) == '#' || at(j) == '0') ++j;
      starOrDigits();
    }
    if (at(j) == '.') {
      ++j;
      starOrDigits();
    }
    if (number > 10) refused = true;
    for (size_t s : starNumbers)
      if (s < 1 || s > 10) refused = true;
    // At most two modifier letters are taken. In "%llld" the third l therefore lands in the place
    // of the conversion letter and the directive gets kind None.
    std::string modifier;
    while ((at(j) == 'h' || at(j) == 'l' || at(j) == 'L') && modifier.size() < 2) modifier.push_back(char(at(j++)));
    const char32_t c = at(j);
    Kind kind = Kind::None;
    switch (c) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        kind = modifier == "ll" ? Kind::LongLong : (modifier.empty() || modifier == "l") ? Kind::Int : Kind::None;
        break;
      case 'p': case 'P':
        kind = modifier.empty() ? Kind::Pointer : Kind::None;
        break;
      case 'c': case 'C':
        kind = modifier.empty() || modifier == "h" || modifier == "L" ? Kind::Character : Kind::None;
        break;
      case 's': case 'S':
        kind = modifier.empty() ? Kind::Text : modifier == "h" ? Kind::Bytes : Kind::None;
        break;
      case 'e': case 'E': case 'f': case 'g': case 'G':
        kind = modifier.empty() ? Kind::Double : modifier == "L" ? Kind::LongDouble : Kind::None;
        break;
      default:
        break;
    }
    const char directive = c < 128 ? static_cast<char>(c) : '?';
    // One numbered directive or numbered star makes the whole format positional, and the
    // sequential list is then dropped at the end.
    if (number > 0 || !starNumbers.empty()) {
      positional = true;
      // The comparison is strict, so the first of two equal ranks stays: "%1$s %1$p" keeps Text,
      // and the word given is turned into text instead of being parsed as an address. Kind None
      // has rank 0 and never replaces anything.
      if (number > 0 && number <= 10 && rank(kind) > rank(numbered[number].kind)) numbered[number] = {kind, directive};
      for (size_t s : starNumbers)
        if (s >= 1 && s <= 10 && rank(numbered[s].kind) < rank(Kind::Int)) numbered[s] = {Kind::Int, '*'};
    } else {
      // Stars come before the value they format, so "%*.*f" asks for Int, Int, Double in that
      // order.
      for (size_t s = 0; s < plainStars; ++s) sequential.push_back({Kind::Int, '*'});
      if (kind != Kind::None) sequential.push_back({kind, directive});
    }
    // Continues after the conversion letter. For "%%d" this steps over the second "%", which would
    // otherwise begin a directive of its own.
    i = j < n ? j : n;
  }
  if (!positional) return sequential;
  std::vector<Wanted> ordered;
  // Stops at the first number that nothing reads: "%1$d %3$d" yields one argument, as argument 3
  // lies behind the gap at 2.
  for (size_t k = 1; k <= 10 && numbered[k].kind != Kind::None; ++k) ordered.push_back(numbered[k]);
  return ordered;
}

// The argument words as a variable argument list reads them on i386.
struct ArgumentBlock {
  // Holds 32-bit words only. Text and Bytes arguments are stored here as addresses into texts and
  // bytes, so the block must outlive every call that reads the words, and those two vectors must
  // not reallocate once filling has begun.
  std::vector<uint32_t> words;
  std::vector<std::u32string> texts;  // kept alive for Text arguments
  std::vector<std::string> bytes;
  // Low word first, the little-endian layout of i386: 0x100000002 is pushed as 2, then 1.
  void put64(uint64_t value) {
    words.push_back(static_cast<uint32_t>(value));
    words.push_back(static_cast<uint32_t>(value >> 32));
  }
};

// Base 0 accepts decimal, 0x and leading-0 octal. Values without a minus sign go through strtoull,
// so the full unsigned range is accepted: 0xFFFFFFFFFFFFFFFF arrives as -1 with its bits intact.
// Empty text, trailing characters and values out of range return false; errno is cleared first
// because the conversions set it only on failure.
bool parseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const bool negative = text[0] == '-';
  if (negative)
    value = std::strtoll(text.c_str(), &end, 0);
  else
    value = static_cast<long long>(std::strtoull(text.c_str(), &end, 0));
  return errno == 0 && end != nullptr && *end == 0;
}

// Appends one argument; an empty result means it fits, else what is wrong.
std::string addArgument(const Wanted& wanted, const std::string& text, ArgumentBlock& block) {
  long long integer = 0;
  switch (wanted.kind) {
    case Kind::Int:
    case Kind::LongLong:
    case Kind::Pointer:
      if (!parseInteger(text, integer)) return "is not an integer";
      // Int and Pointer keep the low 32 bits, so -1 and 4294967295 produce the same word.
      if (wanted.kind == Kind::LongLong)
        block.put64(static_cast<uint64_t>(integer));
      else
        block.words.push_back(static_cast<uint32_t>(integer));
      return {};
    case Kind::Character: {
      // The word is decoded from UTF-8 first, so one character may be several bytes long on the
      // command line.
      const std::u32string character = textFromArgument(text);
      if (character.size() != 1) return "is not one character";
      block.words.push_back(character[0]);
      return {};
    }
    case Kind::Double:
    case Kind::LongDouble: {
      errno = 0;
      char* end = nullptr;
      const long double value = std::strtold(text.c_str(), &end);
      // The empty test is needed by itself: for empty text end points at the terminating 0, which
      // would otherwise look like a complete number.
      if (text.empty() || *end != 0) return "is not a number";
      if (wanted.kind == Kind::Double) {
        const double d = static_cast<double>(value);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        block.put64(bits);
      } else {
        // An i386 long double has 10 bytes of value but takes 12 in an argument list. The zeroed
        // array fills the last two bytes.
        uint32_t words[3] = {};
        std::memcpy(words, &value, 10);
        block.words.insert(block.words.end(), words, words + 3);
      }
      return {};
    }
    case Kind::Text:
      block.texts.push_back(textFromArgument(text));
      block.words.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block.texts.back().c_str())));
      return {};
    case Kind::Bytes:
      block.bytes.push_back(text);
      block.words.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block.bytes.back().c_str())));
      return {};
    case Kind::None:
      break;
  }
  return {};
}

// 16,777,216 units; a longer result is reported as a failure before any buffer is allocated for
// it.
constexpr int32_t kLongestText = 1 << 24;

int runFmt(Session& session, const Arguments& args) {
  const Command& command = *findCommand("fmt");
  auto* format = libraryFunction<decltype(qmzFormatBuffV)>(session, "qmzFormatBuffV");
  if (format == nullptr) return reportFailure(session, "fmt " + quoted(args.operands[0]), QM_E_UNSUPPORTED);
  const std::u32string text = textFromArgument(args.operands[0]);
  bool refused = false;
  std::vector<Wanted> wanted = argumentsOf(text, refused);
  const size_t given = args.operands.size() - 1;
  if (refused) wanted.clear();  // the engine refuses the format before it reads an argument
  if (!refused && given != wanted.size())
    return reportUsage(command, "the format reads " + std::to_string(wanted.size()) + " argument" +
                                    (wanted.size() == 1 ? "" : "s") + ", " + std::to_string(given) + " given");
  ArgumentBlock block;
  block.texts.reserve(wanted.size());
  block.bytes.reserve(wanted.size());
  for (size_t i = 0; i < wanted.size() && i < given; ++i) {
    const std::string problem = addArgument(wanted[i], args.operands[i + 1], block);
    if (!problem.empty())
      return reportUsage(command, "argument " + std::to_string(i + 1) + " '" + echo(args.operands[i + 1]) + "' " +
                                      problem + " (for %" + wanted[i].directive + ")");
  }
  block.words.resize(block.words.size() + 4, 0);
  // On i386 a variable argument list is a pointer to the arguments' words.
  static_assert(std::is_pointer_v<va_list>, "an argument list is a pointer to its words");
  const QMChar* units = reinterpret_cast<const QMChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t needed = 0;
  QMStatus status = format(nullptr, units, length, nullptr, 0, &needed, reinterpret_cast<va_list>(block.words.data()));
  if (status == QM_E_TRUNCATED && needed > kLongestText)
    return reportFailure(session, "fmt " + quoted(args.operands[0]), status);  // longer than qmhost will hold
  std::vector<QMChar> out(static_cast<size_t>(needed) + 1);
  if (status == QM_E_TRUNCATED || status == QM_OK)
    status = format(nullptr, units, length, out.data(), needed, &needed, reinterpret_cast<va_list>(block.words.data()));
  if (status != QM_OK) return reportFailure(session, "fmt " + quoted(args.operands[0]), status);
  std::printf("%s\n", printable(out.data(), static_cast<size_t>(needed)).c_str());
  return kSuccess;
}

int runMktemp(Session& session, const Arguments& args) {
  const Command& command = *findCommand("mktemp");
  const bool utility = args.flag("util");
  const std::string prefixText = args.text("prefix", "");
  if (utility && !prefixText.empty()) return reportUsage(command, "--util and --prefix exclude each other");
  const std::u32string prefix = fromArgument(prefixText.empty() ? std::string("tmp") : prefixText);
  const std::string extensionText = args.text("ext", "");
  const std::u32string extension = fromArgument(extensionText);
  const std::u32string directory = args.operands.empty() ? std::u32string() : fromArgument(args.operands[0]);
  UniqueNameRequest request{};
  request.prefix = reinterpret_cast<const QMChar*>(prefix.data());
  request.prefixLength = static_cast<uint32_t>(prefix.size());
  request.flags = utility ? UNIQUE_NAME_UTILITY : UNIQUE_NAME_PREFIX;
  if (!extensionText.empty()) {
    request.extensionPart = reinterpret_cast<const QMChar*>(extension.data());
    request.extensionLength = static_cast<uint32_t>(extension.size());
    request.flags |= UNIQUE_NAME_EXTENSION;
  }
  IoeExtension* ext = session.ext;
  QMChar* path = nullptr;
  uint32_t pathLength = 0;
  const QMStatus status =
      ext->createName(ext, directory.empty() ? nullptr : reinterpret_cast<const QMChar*>(directory.data()),
                      static_cast<uint32_t>(directory.size()), &request, &path, &pathLength);
  if (status != QM_OK)
    return reportFailure(session, "mktemp " + named(session, args.operands.empty() ? "." : args.operands[0]), status);
  std::printf("%s\n", toOutput(path, pathLength).c_str());
  ext->createNameDestroy(ext, path);
  return kSuccess;
}

}  // namespace

// runFmt and runMktemp look up their own entries by name and dereference the result unchecked, so
// a renamed entry needs the same change there. The limit of 11 operands is the format plus ten
// arguments, matching the highest number a directive may use.
std::vector<Command> formatCommands() {
  return {
      {"fmt", "FORMAT [ARG...]", "text made by the library's format engine from a format and arguments", 1, 11, {},
       runFmt,
       "Each argument is read as its directive asks: %d %i %u %o %x %X (with l or ll) and\n"
       "%p an integer (decimal, 0x hexadecimal or 0 octal); %c one character; %s and %S\n"
       "text, %hs and %hS bytes; %e %E %f %g %G (with L) a number; * a width or precision.\n"
       "Numbered directives (%2$s) read their arguments by number, 1 to 10.  A malformed\n"
       "directive is shown as <<...>>."},
      {"mktemp", "[DIR]", "a unique name for a work file in DIR (default: the current folder); no file is made", 0, 1,
       {flag("util", 'u', "the utility form: NOX_util, sequence, process id, _ and the host name"),
        text("prefix", "P", "the prefix form with P (the default, with tmp)"),
        text("ext", "E", "the file-name extension")},
       runMktemp,
       "The prefix form is P, four hexadecimal digits of the process id and six of the\n"
       "sequence number, which counts the names this host's extension has made."},
  };
}

}  // namespace qmhost_tool
