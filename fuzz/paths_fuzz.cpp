// Fuzzes path expansion, the system path, split and build with arbitrary
// names, environment values and current directories, and checks every result
// against a plain model of the rules written with std::string.
//
// Input: byte 0 picks the current directory, byte 1 which variables are set
// (bit 0 HOME, bits 1 to 3 A, B, C) and what is run (bits 4, 5); the rest are
// fields separated by 0x01: name, HOME, A, B, C, directory, extension.  In
// names, directories and extensions 0x02 followed by a byte b stands for the
// character 0x100 + b (outside the system encoding); every other byte is the
// character of the same value.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/system_path.h"
#include "fuzz_extension.h"
#include "qmioe/paths.h"

// The test points this at its own array for each input and restores it afterwards, so lookups in
// between see only the variables the input sets.
extern char** environ;

namespace {

// The limit counts the terminator, so text is held to kArea - 1 = 1023 characters wherever the
// model measures it alone.
constexpr size_t kArea = 1024;

// With fd set the directory is entered by fchdir, otherwise by chdir to path. An empty cwd makes
// the model fail whatever needs the current directory.
struct Directory {
  std::string path;                // where to go
  std::optional<std::string> cwd;  // what getcwd reports, when it fits 1024 bytes
  int fd = -1;                     // a directory that no longer exists is entered through its descriptor
};

using fuzzing::check;

// Made once and kept for the whole process. The pointers in environ lead into the strings of
// environment, so environment must not change while they are in use.
struct World {
  fuzzing::FuzzedExtension fuzzed;
  std::string base;
  std::vector<Directory> directories;
  std::vector<std::string> environment;  // storage of the environment strings
  std::vector<char*> environ;
  int start = -1;  // the directory the fuzzer was started in (relative corpus paths)
};

World* world = nullptr;

void removeBase() {
  if (world != nullptr && !world->base.empty()) {
    const std::string command = "rm -rf '" + world->base + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", world->base.c_str());
  }
}

// Creates the ancestors from the top down and ignores mkdir's result, since existing ones report
// an error. It leaves the process inside the new directory, so setUp has to return to start at the
// end.
void addDirectory(const std::string& path) {
  std::string partial;
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
  Directory d;
  d.path = path;
  if (chdir(path.c_str()) == 0) {
    // Larger than kArea, so that getcwd can report the overlong test directories too and the
    // length test decides: 1023 characters are kept, 1024 leave cwd empty.
    char buffer[8192];
    if (getcwd(buffer, sizeof buffer) != nullptr && std::strlen(buffer) < kArea) d.cwd = buffer;
  }
  world->directories.push_back(d);
}

void setUp() {
  world = new World;
  World& w = *world;
  // Opened before the first addDirectory, which changes the current directory.
  w.start = open(".", O_RDONLY | O_DIRECTORY);
  char pattern[] = "/tmp/qmioe-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  w.base = pattern;
  std::atexit(removeBase);
  addDirectory("/");
  addDirectory("/tmp");
  addDirectory(w.base);
  addDirectory(w.base + "/a/b/c");
  // These names look like expansion syntax. In expand the current directory is put in after
  // variables are replaced, so its "$A" stays literal; build passes it through expand, where "$A"
  // is looked up.
  addDirectory(w.base + "/$A/~/..x/ y./.");
  // Current directories near and beyond the 1024-byte area.
  for (size_t target : {900u, 1020u, 1022u, 1023u, 1024u, 1100u}) {
    // Components of 200 characters are added while more than 201 are missing, then one of "e"
    // fills up to exactly target. From a base of 22 characters, target 900 takes four steps to 826
    // and then "/" with 73 "e". No component exceeds 200, below the usual 255 limit for one name.
    std::string path = w.base;
    while (path.size() + 201 < target) path += "/" + std::string(200, 'd');
    path += "/" + std::string(target - path.size() - 1, 'e');
    addDirectory(path);
  }
  // A current directory that was removed.
  const std::string gone = w.base + "/gone";
  mkdir(gone.c_str(), 0755);
  Directory removed;
  removed.path = gone;
  // Opened before rmdir, because the descriptor is then the only way in. cwd stays empty, as
  // getcwd fails in a removed directory.
  removed.fd = open(gone.c_str(), O_RDONLY | O_DIRECTORY);
  rmdir(gone.c_str());
  w.directories.push_back(removed);
  if (fchdir(w.start) != 0) std::abort();
}

// ---- Input ----

std::vector<std::string> fields(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01)
      out.emplace_back();
    else
      out.back().push_back(static_cast<char>(data[i]));
  }
  // Pads missing fields with empty strings and drops surplus ones, so indexes 0 to 6 always exist.
  out.resize(7);
  return out;
}

std::u32string characters(const std::string& field) {
  std::u32string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    // The bytes 0x02 0x41 give 0x141. A 0x02 at the very end has no byte to follow it and stands
    // for itself.
    if (byte == 0x02 && i + 1 < field.size())
      out.push_back(0x100 + static_cast<unsigned char>(field[++i]));
    else
      out.push_back(byte);
  }
  return out;
}

// Borrows the string's storage, so the text must outlive the call that uses the pointer. The cast
// relies on QMChar having the layout of char32_t.
const QMChar* units(const std::u32string& text) { return reinterpret_cast<const QMChar*>(text.data()); }
uint32_t length(const std::u32string& text) { return static_cast<uint32_t>(text.size()); }

std::u32string latin1(const std::string& bytes) {
  std::u32string out;
  // The unsigned type matters: 0xE9 must become character 0xE9, not a sign-extended value.
  for (unsigned char byte : bytes) out.push_back(byte);
  return out;
}

// ---- The model ----

struct Outcome {
  QMStatus status = QM_OK;
  std::u32string text;
};

// cwd and environment are set before use; environment is borrowed, not owned.
struct Model {
  const std::vector<std::string>* environment = nullptr;  // "NAME=value" entries, as getenv reads them
  std::optional<std::string> cwd;
  uint32_t lookups = 0;
  // Holds the last value that variable returned; the next successful lookup overwrites it.
  std::string found;

  // The first entry that begins with the name and "=" (a name may hold "=" too).
  const std::string* variable(const std::string& name) {
    for (const std::string& entry : *environment) {
      // The size test keeps the index of "=" in range. "A=" matches A with an empty value, which
      // is different from not being set, and "AB=1" does not match A.
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
        found = entry.substr(name.size() + 1);
        return &found;
      }
    }
    return nullptr;
  }

  // Appends the expansion of text (nested depth levels below the name);
  // false when the output or a value's "$" part does not fit, when the
  // values nest 32 texts deep, or when more than 1024 lookups are needed.
  bool expandEnv(const std::string& text, std::string& out, int depth) {
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] != '$') {
        out += text[i++];
        if (out.size() > kArea - 1) return false;
        continue;
      }
      // A name runs to the next "/", "." or "$", so "$A.B" looks up A and leaves ".B" as text.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '/' && text[j] != '.' && text[j] != '$') ++j;
      const std::string name = text.substr(i + 1, j - i - 1);
      const std::string* value = nullptr;
      // An empty name or one above 111 characters is not looked up; it is copied with its "$" and
      // does not count as a lookup.
      if (!name.empty() && name.size() <= 111) {
        // The count covers the whole expansion, not one level, which bounds values that branch,
        // such as A holding "$B$B".
        if (lookups == 1024) return false;
        ++lookups;
        value = variable(name);
      }
      if (value == nullptr) {
        out += text.substr(i, j - i);
      } else {
        // value points into found, which nested lookups overwrite; the copy detaches it.
        const std::string copy = *value;
        value = &copy;
        const size_t dollar = value->find('$');
        // Text before the value's first "$" is copied as it is and the remainder is expanded one
        // level deeper. With A = "x$B/y" and B = "z", "$A" gives "x", then "$B/y" gives "z/y".
        out += value->substr(0, dollar);
        if (out.size() > kArea - 1) return false;
        if (dollar != std::string::npos) {
          const std::string part = value->substr(dollar);
          // A value that names itself, such as A = "$A", ends here once depth reaches 31.
          if (part.size() > kArea - 1 || depth + 1 >= 32) return false;
          if (!expandEnv(part, out, depth + 1)) return false;
        }
      }
      if (out.size() > kArea - 1) return false;
      i = j;
    }
    return true;
  }

  // Variables are replaced first, and the first character of the result then picks the branch, so
  // "$A/x" with A = "~" goes to the home directory. The order of the checks decides which status
  // wins, and the callers compare it exactly.
  Outcome expand(const std::u32string& name) {
    size_t n = name.find(U'\0');
    if (n == std::u32string::npos) n = name.size();
    // Tested before the characters are, so an overlong name reports its length even when it holds
    // a character above 0xFF.
    if (n > kArea - 1) return {IOE_E_NAMETOOLONG, {}};
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
      if (name[i] > 0xFF) return {IOE_E_FAILED, {}};
      bytes.push_back(static_cast<char>(name[i]));
    }
    lookups = 0;
    std::string text;
    if (!expandEnv(bytes, text, 0)) return {IOE_E_NAMETOOLONG, {}};

    // Unset means text stands as it is, empty means only rest remains, and anything else is joined
    // to rest.
    std::optional<std::string> prefix;
    std::string rest = text;
    if (!text.empty() && text[0] == '/') {
    } else if (!text.empty() && text[0] == '~') {
      const size_t slash = text.find('/');
      const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
      const passwd* entry = nullptr;
      if (user.empty()) {
        // A HOME that is set but empty still counts, so "~/x" becomes "/x"; only an unset HOME
        // falls back to the password database.
        if (const std::string* home = variable("HOME"))
          prefix = *home;
        else
          entry = getpwuid(getuid());
      } else {
        entry = getpwnam(user.c_str());
      }
      if (entry != nullptr && entry->pw_dir != nullptr) {
        if (std::strlen(entry->pw_dir) > kArea - 1) return {IOE_E_NAMETOOLONG, {}};
        prefix = entry->pw_dir;
      }
      // For an unknown user prefix stays unset and the "~" text is kept literally.
      if (prefix) rest = slash == std::string::npos ? "" : text.substr(slash);
    } else {
      if (!cwd) return {IOE_E_FAILED, {}};
      // Counts how much of the current directory is kept; each leading ".." shortens it.
      size_t end = cwd->size();
      if (!text.empty() && text[0] == '.') {
        size_t p = 0;
        // Consumes only leading "." and ".." components; later ones stay in the text. From
        // "/a/b/c", "../../x" moves end from 6 to 5 ("/a/b/") and then to 3 ("/a/"), leaves rest
        // "x" and gives "/a/x".
        for (;;) {
          // Reads NUL past the end, so looking one or two characters ahead needs no bounds test.
          auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
          size_t after;
          if (at(p + 1) == '\0') {
            rest = "";
            break;
          } else if (at(p + 1) == '/') {
            after = p + 1;
          } else if (at(p + 1) == '.' && (at(p + 2) == '/' || at(p + 2) == '\0')) {
            std::string kept = cwd->substr(0, end);
            while (!kept.empty() && kept.back() == '/') kept.pop_back();
            const size_t slash = kept.rfind('/');
            // Nothing is left above the root, so ".." from "/" fails.
            if (slash == std::string::npos) return {IOE_E_FAILED, {}};
            end = slash + 1;
            after = p + 2;
          } else {
            // The dot begins an ordinary name such as ".x" or "..x", which is kept whole.
            rest = text.substr(p);
            break;
          }
          while (at(after) == '/') ++after;
          if (at(after) != '.') {
            rest = text.substr(std::min(after, text.size()));
            break;
          }
          p = after;
        }
      }
      prefix = cwd->substr(0, end);
    }

    if (prefix && !prefix->empty()) {
      std::string trimmed = *prefix;
      while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
      // A prefix that would shrink to one character or none keeps its slashes, so "x" in "/" gives
      // "//x".
      if (trimmed.size() > 1) *prefix = trimmed;
      while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
      // The 2 covers the joining slash and the terminator. A current directory of 1022 characters
      // fits only with an empty rest, and one of 1023 does not fit at all.
      if (rest.size() + prefix->size() + 2 > kArea) return {IOE_E_NAMETOOLONG, {}};
      text = *prefix + "/" + rest;
    } else if (prefix) {
      text = rest;
    }
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return {QM_OK, latin1(text)};
  }

  // A part of a build: up to its first NUL, without trailing blanks.
  static std::u32string part(std::u32string text) {
    text = text.substr(0, text.find(U'\0'));
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return text;
  }

  // Joins the parts while space counts the room left, then expands the result, so variables and
  // "~" work in a built path too.
  Outcome build(const std::optional<std::u32string>& directory, const std::u32string& name,
                const std::optional<std::u32string>& extension) {
    std::u32string area;
    size_t space = kArea;
    if (!directory || directory->empty()) {
      if (!cwd) return {IOE_E_FAILED, {}};
      area = latin1(*cwd);
      space -= area.size();
    } else {
      area = part(*directory);
      // An overlong directory gives status 1, unlike the other parts. Exactly 1024 characters pass
      // here and are refused later.
      if (area.size() > space) return {1, {}};
      space -= area.size();
    }
    // Looks at the name before its blanks are trimmed, so a name of blanks alone still adds the
    // slash.
    if ((!name.empty() || (extension && !extension->empty())) && !area.empty() && area.back() != U'/') {
      if (space < 2) return {IOE_E_NAMETOOLONG, {}};
      area += U'/';
      space -= 1;
    }
    const std::u32string n = part(name);
    if (n.size() > space) return {IOE_E_NAMETOOLONG, {}};
    area += n;
    space -= n.size();
    if (extension && !extension->empty()) {
      const std::u32string e = part(*extension);
      // Room must remain for the dot and the terminator: with space 5, three characters fit.
      // Comparing sizes first keeps the unsigned subtraction from wrapping.
      if (e.size() > space || space - e.size() <= 1) return {IOE_E_NAMETOOLONG, {}};
      area += U'.';
      area += e;
    }
    if (area.empty()) return {IOE_E_BADARG, {}};
    return expand(area);
  }
};

// ---- Checks ----

void checkExpansion(IoeExtension* extension, Model& model, const std::u32string& name) {
  QMChar* expanded = nullptr;
  uint32_t expandedLength = 0;
  const QMStatus status = bkioeexpand_path(extension, units(name), length(name), &expanded, &expandedLength);
  const Outcome expected = model.expand(name);
  if (status != expected.status) {
    std::fprintf(stderr, "expansion status %08X, model %08X\n", status, expected.status);
    std::abort();
  }
  check((expanded != nullptr) == (status == QM_OK), "a block exactly on success");
  if (status == QM_OK) {
    check(std::u32string(reinterpret_cast<const char32_t*>(expanded), expandedLength) == expected.text,
          "expanded text equals the model's");
    check(expandedLength <= kArea - 1, "expanded text fits its area");
    check(bkioeexpand_path_free(extension->pool, expanded) == QM_OK, "free");

    // The same name through SystemPath must give the same text, as single bytes with a terminator.
    ioe::SystemPath path;
    check(path.make(extension, units(name), length(name)) == QM_OK, "system path");
    check(path.byteLength() == expected.text.size(), "system path length");
    for (size_t i = 0; i < expected.text.size(); ++i)
      check(static_cast<unsigned char>(path.bytes()[i]) == expected.text[i], "system path bytes");
    check(path.bytes()[path.byteLength()] == '\0', "system path terminated");
  }
}

void checkSplit(IoeExtension* extension, const std::u32string& path) {
  QMChar* parts[4];
  int32_t lengths[4];
  const QMStatus status = bkioesplitpath(extension, units(path), length(path), &parts[0], &lengths[0], &parts[1],
                                         &lengths[1], &parts[2], &lengths[2], &parts[3], &lengths[3]);
  if (path.empty()) {
    check(status == 1, "empty split gives 1");
    return;
  }
  check(status == QM_OK, "split succeeds");
  const size_t slash = path.rfind(U'/');
  const size_t d = slash == std::u32string::npos ? 0 : slash + 1;
  std::optional<std::u32string> expected[4];
  if (d > 0) expected[0] = d == 1 ? path.substr(0, 1) : path.substr(0, d - 1);
  if (d < path.size()) {
    const std::u32string name = path.substr(d);
    const size_t dot = name.rfind(U'.');
    expected[1] = name;
    expected[2] = name;
    if (dot != std::u32string::npos && dot != 0 && dot != name.size() - 1) {
      expected[3] = name.substr(dot + 1);
      expected[2] = name.substr(0, dot);
    }
  }
  QMChar* first = nullptr;
  for (int i = 0; i < 4; ++i) {
    std::optional<std::u32string> got;
    if (parts[i] != nullptr)
      got = std::u32string(reinterpret_cast<const char32_t*>(parts[i]), static_cast<size_t>(lengths[i]));
    check(got == expected[i], "split part equals the model's");
    check(parts[i] != nullptr || lengths[i] == 0, "absent part has length 0");
    if (first == nullptr) first = parts[i];
  }
  check(first != nullptr, "a split keeps its copy");
  check(bkioesplitpathdestroy(extension, parts[0], parts[1], parts[2], parts[3]) == QM_OK, "split destroy");
}

void checkBuild(IoeExtension* extension, Model& model, const std::optional<std::u32string>& directory,
                const std::u32string& name, const std::optional<std::u32string>& ext) {
  QMChar* result = nullptr;
  int32_t resultLength = 0;
  const QMStatus status =
      bkioebuildpath(extension, directory ? units(*directory) : nullptr, directory ? length(*directory) : 0,
                     name.empty() ? nullptr : units(name), length(name), ext ? units(*ext) : nullptr,
                     ext ? length(*ext) : 0, &result, &resultLength);
  const Outcome expected = model.build(directory, name, ext);
  if (status != expected.status) {
    std::fprintf(stderr, "build status %08X, model %08X\n", status, expected.status);
    std::abort();
  }
  check((result != nullptr) == (status == QM_OK), "a result exactly on success");
  if (result != nullptr) {
    check(std::u32string(reinterpret_cast<const char32_t*>(result), static_cast<size_t>(resultLength)) == expected.text,
          "built path equals the model's");
    check(bkioebuildpathdestroy(extension, result) == QM_OK, "build destroy");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  World& w = *world;
  const Directory& directory = w.directories[data[0] % w.directories.size()];
  const uint8_t flags = data[1];
  std::vector<std::string> f = fields(data + 2, size - 2);

  Model model;
  w.environment.clear();
  const char* names[] = {"HOME", "A", "B", "C"};
  for (int i = 0; i < 4; ++i) {
    if ((flags & (1u << i)) == 0) continue;
    // Cut at the first NUL, where a C string would end, so that model and library see the same
    // value.
    std::string value = f[1 + i].substr(0, f[1 + i].find('\0'));
    w.environment.push_back(std::string(names[i]) + "=" + value);
  }
  model.environment = &w.environment;
  w.environ.clear();
  // Pointers are taken only after the last push_back, since growing the vector can move the
  // strings.
  for (std::string& entry : w.environment) w.environ.push_back(entry.data());
  w.environ.push_back(nullptr);
  char** saved = environ;
  environ = w.environ.data();

  const int changed = directory.fd >= 0 ? fchdir(directory.fd) : chdir(directory.path.c_str());
  check(changed == 0, "enter the current directory");
  model.cwd = directory.fd >= 0 ? std::nullopt : directory.cwd;

  IoeExtension* extension = w.fuzzed.extension;
  const fuzzing::CensusGuard census(w.fuzzed.host);
  // 0 runs expansion, 1 split, 2 build and 3 all of them on the same name.
  const int what = (flags >> 4) & 3;
  const std::u32string name = characters(f[0]);
  if (what == 0 || what == 3) checkExpansion(extension, model, name);
  if (what == 1 || what == 3) checkSplit(extension, name);
  if (what == 2 || what == 3) {
    std::optional<std::u32string> dir;
    // An empty field means no directory, and the single byte 0x04 means one that is present but
    // empty.
    if (!f[5].empty()) dir = characters(f[5] == "\x04" ? std::string() : f[5]);
    std::optional<std::u32string> ext;
    if (!f[6].empty()) ext = characters(f[6]);
    checkBuild(extension, model, dir, name, ext);
  }
  census.finish();

  // Environment and current directory are both put back, because the fuzzer itself resolves
  // relative corpus paths between inputs.
  environ = saved;
  check(fchdir(w.start) == 0, "back to the starting directory");
  return 0;
}
