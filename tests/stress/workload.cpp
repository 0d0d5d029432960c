#include "stress/workload.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#if defined(QMIOE_HELGRIND)
#include <valgrind/valgrind.h>
#endif

#include "qmhost/host.hpp"
#include "qmioe/dir.h"
#include "qmioe/file.h"
#include "qmioe/format.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"
#include "qmioe/qmioe.h"
#include "engine/engine_fixture.h"
#include "support/open_descriptors.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmstress {

namespace {

using qmtest::length;
using qmtest::OpenOptions;
using qmtest::qm;
using qmtest::units;

// Rounds of the one-thread run; the threads run them over and over.
constexpr uint32_t kSeeds = 24;
// Unique names asked for in a round, one after the other, so that threads
// ask at once.
constexpr int kNamesEach = 8;
// The extension numbers its unique names 1, 2, ... 65534, 0, 1, ...
constexpr uint32_t kSequenceCycle = 65535;
// A thread reports at most this many differences, so that one fault does
// not bury the others.
constexpr size_t kFailuresEach = 4;

std::string statusName(QMStatus status) { return ioe_status_name(status); }

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// QMChar text as the bytes a converted read delivers (UTF-32LE).
std::string qmBytes(const std::u32string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t));
}

// The members below a folder, as "relative/path" for a folder and
// "relative/path=hex of contents" for a file, sorted.
void walk(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  const std::string here = relative.empty() ? root : root + "/" + relative;
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(here.c_str())) {
    while (const dirent* entry = ::readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    ::closedir(listing);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string member = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    if (::lstat((root + "/" + member).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back(member + "/");
      walk(root, member, out);
    } else {
      out.push_back(member + "=" + hex(qmtest::readFile(root + "/" + member)));
    }
  }
}
std::vector<std::string> walk(const std::string& root) {
  std::vector<std::string> out;
  walk(root, "", out);
  return out;
}

// The records of the workload's text files: variable, up to 1024 bytes.
OpenOptions textOptions() {
  OpenOptions options;
  options.recordFormat = IOE_RECFM_VARIABLE;
  options.recordLength = 1024;
  return options;
}

IoeFile* openFile(IoeExtension* ext, const std::string& path, const OpenOptions& options, QMStatus* status) {
  IoeOpenParams params = qmtest::makeParams(options);
  const std::u32string name = qm(path);
  return ext->open(ext, units(name), static_cast<int32_t>(name.size()), &params, 0, 0, "stress", status);
}

// One read through the file's read slot: the status and the bytes.
QMStatus readOnce(IoeFile* file, uint32_t ask, std::string& bytes) {
  void* data = nullptr;
  uint32_t got = ask;
  const QMStatus status = file->read(file, &data, &got, 0, nullptr);
  bytes.clear();
  if (ioe_status_ok(status) && got != 0 && data != nullptr) bytes.assign(static_cast<const char*>(data), got);
  return status;
}

// Reads variable records until the end: the whole records (pieces joined),
// and the status that ended the reading.
QMStatus readRecords(IoeFile* file, std::vector<std::string>& records) {
  std::string record, piece;
  for (int calls = 0; calls < 100000; ++calls) {
    const QMStatus status = readOnce(file, 0, piece);
    if (!ioe_status_ok(status)) {
      if (!record.empty()) records.push_back(record);
      return status;
    }
    record += piece;
    if (status == QM_OK) {
      records.push_back(record);
      record.clear();
    }
  }
  return IOE_E_FAILED;
}

// Reads bytes in pieces of ask until the end: the bytes, and the status
// that ended the reading.
QMStatus readBytes(IoeFile* file, uint32_t ask, std::string& bytes) {
  std::string piece;
  for (int calls = 0; calls < 100000; ++calls) {
    const QMStatus status = readOnce(file, ask, piece);
    if (!ioe_status_ok(status)) return status;
    bytes += piece;
  }
  return IOE_E_FAILED;
}

// Random text: ASCII and, in an encoding that holds them, letters of the
// BMP and of the supplementary planes.  Never a line end, CR, form feed or
// U+FEFF.
std::u32string randomText(std::mt19937& random, size_t count, bool wide) {
  static constexpr char32_t kLatin[] = {U'\u00E9', U'\u00FC', U'\u00DF', U'\u00F1', U'\u00C4'};
  static constexpr char32_t kWide[] = {U'\u4E2D', U'\u03A9', U'\u0436', U'\U0001F600', U'\U00010348', U'\u20AC'};
  std::u32string text;
  while (text.size() < count) {
    const uint32_t kind = random() % 8;
    if (kind < 5)
      text += static_cast<char32_t>(' ' + random() % 95);
    else if (kind < 7 || !wide)
      text += kLatin[random() % std::size(kLatin)];
    else
      text += kWide[random() % std::size(kWide)];
  }
  return text;
}

std::string randomBytes(std::mt19937& random, size_t count) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// One round of the workload in a folder of its own, made from a seed.  What
// every step gives goes into the trace, the folder's name left out, so
// that the trace of a round is the same wherever and whenever it runs.  A
// result that is wrong in itself also adds a line beginning "wrong:".
class Round {
 public:
  // The sequence numbers of the round's unique names go to `sequences`.
  Round(IoeExtension* ext, std::string folder, uint32_t seed, std::vector<uint32_t>& sequences)
      : ext_(ext), folder_(std::move(folder)), random_(seed), sequences_(sequences) {}

  std::vector<std::string> run() {
    variableRecords();
    binaryRecords();
    streamRecords();
    directories();
    namesAndFormat();
    copyAndRemove();
    return std::move(trace_);
  }

 private:
  void note(std::string line) { trace_.push_back(std::move(line)); }
  void wrong(const std::string& what) { note("wrong: " + what); }
  void check(bool holds, const std::string& what) {
    if (!holds) wrong(what);
  }
  std::string at(const std::string& name) const { return folder_ + "/" + name; }
  // A path the library gave, with the round's folder as "@".
  std::string local(const std::string& path) const {
    return path.compare(0, folder_.size(), folder_) == 0 ? "@" + path.substr(folder_.size()) : path;
  }
  bool coin() { return random_() % 2 != 0; }

  IoeFile* open(const std::string& path, const OpenOptions& options, const char* what) {
    QMStatus status = 0xFFFFFFFFu;
    IoeFile* file = openFile(ext_, path, options, &status);
    note(std::string(what) + " open " + statusName(status));
    check((file != nullptr) == (status == QM_OK), std::string(what) + ": a file comes with status 0 only");
    return file;
  }
  void close(IoeFile* file, const char* what) { note(std::string(what) + " close " + statusName(file->close(file))); }

  // Variable records with conversion: QMChar lines written in one of the
  // file encodings and read back.
  void variableRecords() {
    static constexpr uint32_t kEncodings[] = {QM_ENC_OS, QM_ENC_UTF8, QM_ENC_UTF16BE, QM_ENC_UTF16LE};
    OpenOptions options = textOptions();
    options.fileEncoding = kEncodings[random_() % std::size(kEncodings)];
    options.buffered = coin();
    std::vector<std::string> lines;
    const size_t count = random_() % 30;
    for (size_t i = 0; i < count; ++i)
      lines.push_back(qmBytes(randomText(random_, random_() % 60, options.fileEncoding != QM_ENC_OS)));
    const std::string path = at("variable");
    if (IoeFile* file = open(path, options, "variable")) {
      for (const std::string& line : lines)
        note("variable write " +
             statusName(file->write(file, line.data(), static_cast<uint32_t>(line.size()), 0, nullptr)));
      close(file, "variable");
    }
    options.access = IOE_ACCESS_INPUT;
    options.buffered = coin();
    if (IoeFile* file = open(path, options, "variable")) {
      std::vector<std::string> read;
      note("variable read " + statusName(readRecords(file, read)));
      for (const std::string& record : read) note("record " + hex(record));
      check(read == lines, "the variable records read back differ from those written");
      close(file, "variable");
    }
  }

  // Where note puts the file (a buffered file has no note).
  void notePosition(IoeFile* file) {
    uint64_t position = ~uint64_t{0};
    const QMStatus status = file->note(file, &position);
    note("binary note " + statusName(status) + " " + std::to_string(position));
  }

  // Binary records, then note, point, a read and a write in the middle,
  // and truncate on the file opened for update.
  void binaryRecords() {
    OpenOptions options;
    options.recordFormat = IOE_RECFM_BINARY;
    options.recordLength = 512;
    options.buffered = coin();
    std::string contents;
    const std::string path = at("binary");
    if (IoeFile* file = open(path, options, "binary")) {
      for (size_t pieces = 1 + random_() % 12; pieces > 0; --pieces) {
        const std::string bytes = randomBytes(random_, 1 + random_() % 400);
        const QMStatus status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
        note("binary write " + statusName(status));
        if (status == QM_OK) contents += bytes;
      }
      notePosition(file);
      close(file, "binary");
    }
    check(qmtest::readFile(path) == contents, "the binary file does not hold what was written");

    options.access = IOE_ACCESS_UPDATE;
    options.buffered = 0;
    IoeFile* file = open(path, options, "binary update");
    if (file == nullptr) return;
    uint64_t middle = random_() % (contents.size() + 1);
    note("binary point " + statusName(file->point(file, &middle, 0)));
    std::string piece;
    const QMStatus read = readOnce(file, 64, piece);
    note("binary read " + statusName(read) + " " + hex(piece));
    check(piece == contents.substr(middle, 64), "the bytes read after point differ");
    notePosition(file);
    const std::string patch = randomBytes(random_, 1 + random_() % 32);
    note("binary write " +
         statusName(file->write(file, patch.data(), static_cast<uint32_t>(patch.size()), 0, nullptr)));
    const uint64_t cut = random_() % (contents.size() + 1);
    note("binary truncate " + statusName(file->truncate(file, &cut)));
    close(file, "binary update");
    const std::string after = qmtest::readFile(path);
    note("binary after " + hex(after));
    check(after.size() == cut, "the truncated file is not as long as asked");
    const size_t kept = std::min<size_t>(cut, middle + piece.size());
    check(after.compare(0, kept, contents, 0, kept) == 0, "the bytes before the patch changed");
  }

  // Stream records: QMChar text converted to a UTF file encoding and back.
  void streamRecords() {
    static constexpr uint32_t kEncodings[] = {QM_ENC_UTF8, QM_ENC_UTF16BE, QM_ENC_UTF16LE};
    OpenOptions options;
    options.recordFormat = IOE_RECFM_STREAM;
    options.recordLength = 256;
    options.fileEncoding = kEncodings[random_() % std::size(kEncodings)];
    options.dataEncoding = QM_ENC_QMCHAR;
    options.buffered = coin();
    std::string written;
    const std::string path = at("stream");
    if (IoeFile* file = open(path, options, "stream")) {
      for (size_t pieces = random_() % 10; pieces > 0; --pieces) {
        const std::string text = qmBytes(randomText(random_, 1 + random_() % 40, true));
        const QMStatus status = file->write(file, text.data(), static_cast<uint32_t>(text.size()), 0, nullptr);
        note("stream write " + statusName(status));
        if (status == QM_OK) written += text;
      }
      close(file, "stream");
    }
    options.access = IOE_ACCESS_INPUT;
    options.buffered = coin();
    if (IoeFile* file = open(path, options, "stream")) {
      std::string read;
      const QMStatus status = readBytes(file, options.recordLength, read);
      note("stream read " + statusName(status) + " " + hex(read));
      check(read == written, "the stream read back differs from what was written");
      close(file, "stream");
    }
  }

  // A folder of files read through a handle, tested member by member,
  // listed by the handle and as a directory list.
  void directories() {
    const std::string folder = at("listed");
    const std::u32string name = qm(folder);
    note("make directory " + statusName(ext_->makeDirectory(ext_, units(name), length(name))));
    std::vector<std::string> members;
    for (size_t count = random_() % 20; count > 0; --count) {
      char member[16];
      std::snprintf(member, sizeof member, "m%u", static_cast<unsigned>(random_() % 1000));
      if (std::find(members.begin(), members.end(), member) != members.end()) continue;
      members.push_back(member);
      qmtest::writeFile(folder + "/" + member, std::string(random_() % 100, 'x'));
    }
    std::sort(members.begin(), members.end());

    QMStatus status = 0xFFFFFFFFu;
    IoeDirHandle* handle =
        ext_->directoryOpen(ext_, units(name), static_cast<int32_t>(name.size()), 0, 0, 0, "stress", &status);
    note("directory open " + statusName(status));
    if (handle != nullptr) {
      std::vector<std::string> read;
      QMChar buffer[256];
      QMStatus last = QM_OK;
      for (int calls = 0; calls < 1000 && last == QM_OK; ++calls) {
        int32_t got = 256;
        last = handle->readdir(handle, buffer, &got);
        if (last == QM_OK) read.push_back(qmtest::utf8(buffer, static_cast<uint32_t>(got)));
      }
      std::sort(read.begin(), read.end());
      note("readdir " + statusName(last) + " " + std::to_string(read.size()));
      check(read == members, "the handle read other members than the folder holds");
      for (const std::string& member : {members.empty() ? std::string("m0") : members.front(), std::string("none")}) {
        const std::u32string text = qm(member);
        note("member " + member + " " +
             statusName(handle->memberexist(handle, units(text), static_cast<int32_t>(text.size()))));
      }
      note("directory close " + statusName(handle->close(handle)));
    }

    handle = ext_->directoryOpen(ext_, units(name), static_cast<int32_t>(name.size()), 0, 0, 0, nullptr, &status);
    if (handle != nullptr) {
      int64_t count = -1;
      QMList* list = handle->memberlist(handle, ext_->pool, IOE_LIST_ATTRIBUTES, &count, &status);
      note("member list " + statusName(status) + " " + std::to_string(count) + listed(list));
      note("directory close " + statusName(handle->close(handle)));
    }
    int64_t count = -1;
    QMList* list = ext_->directoryList(ext_, units(name), length(name), IOE_LIST_PATH, IOE_LIST_ATTRIBUTES, &count,
                                       &status);
    note("directory list " + statusName(status) + " " + std::to_string(count) + listed(list));
  }

  // The records of a listing as text, sorted; the list is destroyed.
  std::string listed(QMList* list) {
    if (list == nullptr) return " none";
    std::vector<std::string> records;
    for (const qmhost::ListItemView& item : qmhost::listItems(list)) {
      const auto* entry = static_cast<const IoeDirEntry*>(item.data);
      records.push_back(local(qmtest::utf8(entry->name, entry->nameLength)) + ":" + std::to_string(entry->size) +
                        ":" + std::to_string(entry->isDir) + (entry->info != nullptr ? ":info" : ""));
    }
    list->Destroy(list);
    std::sort(records.begin(), records.end());
    std::string text;
    for (const std::string& record : records) text += " " + record;
    return text;
  }

  // Path expansion, a unique name and the formatter.
  void namesAndFormat() {
    const std::string names[] = {folder_ + "/a/./b/../c" + std::to_string(random_() % 100), folder_ + "//x/y/",
                                 "./work/" + std::to_string(random_() % 100), "~/notes"};
    for (const std::string& path : names) {
      const std::u32string text = qm(path);
      QMChar* expanded = nullptr;
      uint32_t got = 0;
      const QMStatus status = bkioeexpand_path(ext_, units(text), length(text), &expanded, &got);
      note("expand " + statusName(status) + " " + (expanded != nullptr ? local(qmtest::utf8(expanded, got)) : ""));
      if (expanded != nullptr) bkioeexpand_path_free(ext_->pool, expanded);
    }

    const std::u32string prefix = U"wrk";
    const std::u32string folder = qm(folder_);
    UniqueNameRequest request{units(prefix), length(prefix), nullptr, 0, UNIQUE_NAME_PREFIX};
    for (int asked = 0; asked < kNamesEach; ++asked) {
      QMChar* made = nullptr;
      uint32_t madeLength = 0;
      const QMStatus status = ext_->createName(ext_, units(folder), length(folder), &request, &made, &madeLength);
      // The sequence in the name is the extension's, shared by the threads:
      // only the name's form is the same in every run.
      note("unique name " + statusName(status) + " " + std::to_string(madeLength - folder.size()));
      if (made == nullptr) continue;
      const std::string name = qmtest::utf8(made, madeLength);
      check(name.compare(0, folder_.size() + 4, folder_ + "/wrk") == 0, "a unique name outside its folder");
      // The name ends in the sequence number, six hexadecimal digits.
      sequences_.push_back(static_cast<uint32_t>(std::strtoul(name.substr(name.size() - 6).c_str(), nullptr, 16)));
      ext_->createNameDestroy(ext_, made);
    }

    const int integer = static_cast<int>(random_());
    const unsigned bits = random_();
    double real = 0;
    const uint64_t word = (uint64_t{random_()} << 32 | random_()) & 0x7FEFFFFFFFFFFFFFull;
    std::memcpy(&real, &word, sizeof real);
    const double money = static_cast<int>(random_() % 2000000) / 100.0 - 10000;
    const std::u32string format = U"%d|%.17g|%08x|%9.2f|%s";
    const std::u32string word32 = randomText(random_, random_() % 10, true);
    std::u32string terminated = word32;
    terminated.push_back(0);
    QMChar buffer[512];
    int32_t produced = -1;
    const QMStatus formatted = qmzFormatBuff(nullptr, units(format), static_cast<int32_t>(format.size()), buffer, 512,
                                             &produced, integer, real, bits, money, units(terminated));
    const std::string text = qmtest::utf8(buffer, static_cast<uint32_t>(std::max(produced, 0)));
    note("format " + statusName(formatted) + " " + text);
    char expected[512];
    std::snprintf(expected, sizeof expected, "%d|%.17g|%08x|%9.2f|", integer, real, bits, money);
    check(text == expected + qmtest::utf8(word32), "the formatter wrote " + text + ", not " + expected);
  }

  // A small tree copied by the library, compared with its source, and both
  // removed as trees.
  void copyAndRemove() {
    const std::string tree = at("tree");
    ::mkdir(tree.c_str(), 0755);
    std::vector<std::string> folders = {tree};
    for (size_t count = random_() % 12; count > 0; --count) {
      const std::string& parent = folders[random_() % folders.size()];
      const std::string member = parent + "/" + std::to_string(count);
      if (coin())
        folders.push_back(member), ::mkdir(member.c_str(), 0755);
      else
        qmtest::writeFile(member, randomBytes(random_, random_() % 300));
    }
    const std::string copy = at("copy");
    const std::u32string source = qm(tree), target = qm(copy);
    note("copy " + statusName(ext_->copy(ext_, units(source), length(source), units(target), length(target))));
    const std::vector<std::string> copied = walk(copy);
    check(copied == walk(tree), "the copy differs from its source");
    for (const std::string& member : copied) note("copied " + member);
    for (const std::u32string& name : {target, source}) {
      note("remove tree " + statusName(ext_->remove(ext_, units(name), length(name), IOE_REMOVE_TREE)));
      note("exist " + statusName(ext_->exist(ext_, units(name), length(name))));
    }
  }

  IoeExtension* ext_;
  std::string folder_;
  std::mt19937 random_;
  std::vector<uint32_t>& sequences_;
  std::vector<std::string> trace_;
};

// The shared folder: a board that writers replace whole under an exclusive
// lock and readers read under a shared one, and a log that writers append
// one record to under an exclusive lock.
class SharedFolder {
 public:
  explicit SharedFolder(std::string folder) : board_(folder + "/board"), log_(folder + "/log") {
    qmtest::writeFile(board_, boardText("start"));
    qmtest::writeFile(log_, "");
  }

  // One open of the shared folder's files, of a kind and lock mode chosen
  // by random; `tag` names the thread and its round.
  void visit(IoeExtension* ext, std::mt19937& random, const std::string& tag) {
    static constexpr uint32_t kExclusiveModes[] = {IOE_LOCK_DEFAULT, IOE_LOCK_EXCLUSIVE, IOE_LOCK_WAIT};
    static constexpr uint32_t kReadModes[] = {IOE_LOCK_DEFAULT, IOE_LOCK_SHARED, IOE_LOCK_EXCLUSIVE, IOE_LOCK_WAIT,
                                              IOE_LOCK_NONE};
    OpenOptions options = textOptions();
    options.buffered = random() % 2;
    switch (random() % 3) {
      case 0:
        options.lockMode = lockMode(kExclusiveModes, random);
        writeBoard(ext, options, tag);
        break;
      case 1:
        options.access = IOE_ACCESS_INPUT;
        options.lockMode = lockMode(kReadModes, random);
        readBoard(ext, options);
        break;
      default:
        options.access = IOE_ACCESS_APPEND;
        options.lockMode = lockMode(kExclusiveModes, random);
        append(ext, options, tag);
        break;
    }
  }

  // What must hold once every thread is done: the log holds each record
  // appended, once, and nothing else; the board is whole.
  void finish(std::vector<std::string>& failures) {
    std::vector<std::string> logged;
    std::string line;
    for (char c : qmtest::readFile(log_)) {
      if (c != '\n') {
        line += c;
        continue;
      }
      logged.push_back(line);
      line.clear();
    }
    if (!line.empty()) logged.push_back(line + " (no line end)");
    std::sort(logged.begin(), logged.end());
    std::sort(appended_.begin(), appended_.end());
    if (logged != appended_)
      failures.push_back("the shared log holds " + std::to_string(logged.size()) + " records, " +
                         std::to_string(appended_.size()) + " were appended");
    const std::string board = qmtest::readFile(board_);
    const size_t end = board.find('\n');
    if (end == std::string::npos || board != boardText(board.substr(0, end)))
      failures.push_back("the shared board is not whole: " + board);
    for (const std::string& failure : failures_) failures.push_back(failure);
  }

  // One of the modes, by random.  Valgrind (3.19) runs one thread at a time
  // and lets another run only while a call it knows may block is waiting;
  // it does not count a waiting lock of an open file description among
  // them, so one thread waiting for a lock that another holds stops both.
  // Under valgrind a waiting open is therefore asked for without the wait.
  template <size_t count>
  static uint32_t lockMode(const uint32_t (&modes)[count], std::mt19937& random) {
    const uint32_t mode = modes[random() % count];
#if defined(QMIOE_HELGRIND)
    if (mode == IOE_LOCK_WAIT && RUNNING_ON_VALGRIND) return IOE_LOCK_DEFAULT;
#endif
    return mode;
  }

  uint64_t opens() const { return opens_; }
  uint64_t refused() const { return refused_; }

 private:
  // The board's records as one writer writes them: a first one that names
  // the writer and records that repeat it; and the bytes they make.
  static std::vector<std::string> boardRecords(const std::string& writer) {
    std::vector<std::string> records = {writer};
    for (int i = 0; i < 6; ++i) records.push_back("record " + std::to_string(i) + " of " + writer);
    return records;
  }
  static std::string boardText(const std::string& writer) {
    std::string text;
    for (const std::string& record : boardRecords(writer)) text += record + "\n";
    return text;
  }

  void fail(const std::string& what) {
    std::lock_guard guard(mutex_);
    if (failures_.size() < 16) failures_.push_back(what);
  }

  // Opens a shared file; counts the open and a refusal.  A lock that does
  // not wait may be refused as in use; one that waits is always granted.
  IoeFile* open(IoeExtension* ext, const std::string& path, const OpenOptions& options) {
    QMStatus status = 0xFFFFFFFFu;
    IoeFile* file = openFile(ext, path, options, &status);
    ++opens_;
    if (status == IOE_E_INUSE && options.lockMode != IOE_LOCK_WAIT && options.lockMode != IOE_LOCK_NONE) {
      ++refused_;
    } else if (status != QM_OK || file == nullptr) {
      fail("a shared open with lock mode " + std::to_string(options.lockMode) + " gave " + statusName(status));
    }
    return file;
  }

  // A holder of a lock on one file, counted while it holds it: a writer
  // holds an exclusive lock, a reader a shared one.
  struct Holders {
    std::atomic<int> writers = 0, readers = 0;
  };
  // Counts the holder in and checks that the lock it was granted is
  // honoured; counts it out when it goes.  Counted in after the open and
  // out before the close, so while it counts, the lock is held.
  class Holding {
   public:
    Holding(SharedFolder& shared, Holders& holders, bool exclusive, const char* what)
        : holders_(holders), exclusive_(exclusive) {
      bool excluded = false;
      if (exclusive)
        excluded = holders.writers.fetch_add(1) > 0 || holders.readers.load() > 0;
      else
        excluded = (holders.readers.fetch_add(1), holders.writers.load() > 0);
      if (excluded) shared.fail(std::string(what) + ": a lock was granted while another holder's excludes it");
    }
    ~Holding() { (exclusive_ ? holders_.writers : holders_.readers).fetch_sub(1); }

   private:
    Holders& holders_;
    bool exclusive_;
  };

  void closeShared(IoeFile* file, const char* what) {
    const QMStatus status = file->close(file);
    if (status != QM_OK) fail(std::string(what) + ": the close gave " + statusName(status));
  }

  void writeBoard(IoeExtension* ext, const OpenOptions& options, const std::string& tag) {
    IoeFile* file = open(ext, board_, options);
    if (file == nullptr) return;
    {
      Holding holding(*this, board_holders_, true, "board writer");
      for (const std::string& record : boardRecords(tag)) {
        const std::u32string text = qm(record);
        const std::string bytes = qmBytes(text);
        const QMStatus status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
        if (status != QM_OK) fail("a board record gave " + statusName(status));
      }
    }
    closeShared(file, "board writer");
  }

  void readBoard(IoeExtension* ext, const OpenOptions& options) {
    IoeFile* file = open(ext, board_, options);
    if (file == nullptr) return;
    std::vector<std::string> records;
    QMStatus status = QM_OK;
    if (options.lockMode == IOE_LOCK_NONE) {
      // Without a lock a writer may be replacing the board meanwhile: any
      // part of it may be read, and the read ends as every read does.
      status = readRecords(file, records);
    } else {
      Holding holding(*this, board_holders_, options.lockMode == IOE_LOCK_EXCLUSIVE, "board reader");
      status = readRecords(file, records);
      std::vector<std::string> text;
      for (const std::string& record : records) {
        std::u32string units32(record.size() / 4, U'\0');
        std::memcpy(units32.data(), record.data(), units32.size() * 4);
        text.push_back(qmtest::utf8(units32));
      }
      if (text.empty() || text != boardRecords(text.front()))
        fail("a locked reader read a board that is not whole (" + std::to_string(text.size()) + " records)");
    }
    if (status != IOE_E_EOF) fail("a board read ended with " + statusName(status));
    closeShared(file, "board reader");
  }

  void append(IoeExtension* ext, const OpenOptions& options, const std::string& tag) {
    IoeFile* file = open(ext, log_, options);
    if (file == nullptr) return;
    QMStatus status = QM_OK;
    {
      Holding holding(*this, log_holders_, true, "log writer");
      const std::string bytes = qmBytes(qm(tag));
      status = file->write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
      if (status != QM_OK) fail("a log record gave " + statusName(status));
    }
    const QMStatus closed = file->close(file);
    if (closed != QM_OK) fail("log writer: the close gave " + statusName(closed));
    if (status == QM_OK && closed == QM_OK) {
      std::lock_guard guard(mutex_);
      appended_.push_back(tag);
    }
  }

  std::string board_, log_;
  Holders board_holders_, log_holders_;
  std::atomic<uint64_t> opens_ = 0, refused_ = 0;
  std::mutex mutex_;  // guards what follows
  std::vector<std::string> appended_;
  std::vector<std::string> failures_;
};

// The first line where two traces part, for a report.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  auto line = [&](const std::vector<std::string>& trace) {
    return i < trace.size() ? "\"" + trace[i] + "\"" : std::string("(the end)");
  };
  return "line " + std::to_string(i) + ": " + line(got) + " where the one-thread run gave " + line(expected);
}

// The n unique names made since the extension was loaded hold each number
// exactly as often as the first n numbers of its cycle do, whichever thread
// asked for which: a number given twice at once, or skipped, shows.
void checkSequences(const std::vector<std::vector<uint32_t>>& sequences, std::vector<std::string>& failures) {
  std::vector<uint64_t> given(kSequenceCycle), due(kSequenceCycle);
  uint64_t names = 0;
  for (const std::vector<uint32_t>& list : sequences)
    for (uint32_t sequence : list) {
      ++names;
      if (sequence < kSequenceCycle) ++given[sequence];
    }
  for (uint64_t n = 1; n <= names; ++n) ++due[n % kSequenceCycle];
  for (uint32_t sequence = 0; sequence < kSequenceCycle; ++sequence)
    if (given[sequence] != due[sequence]) {
      failures.push_back("of " + std::to_string(names) + " unique names, " + std::to_string(given[sequence]) +
                         " have the number " + std::to_string(sequence) + ", not " + std::to_string(due[sequence]));
      return;
    }
}

void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// Runs work(t) on threads 0 to count - 1 and returns when every one is
// done.  The threads end by meeting the caller at a pthread barrier, which
// helgrind takes as ordering all they did before what the caller does next.
// They are then joined; but under valgrind, whose helgrind (3.19, i386)
// fails an assertion of its own in every pthread_join, they are let go
// instead, as past the barrier they only return, and the barrier is kept
// to the end of the process, since they may still be leaving it.
void runCrew(unsigned count, const std::function<void(unsigned)>& work) {
  auto done = std::make_unique<pthread_barrier_t>();
  pthread_barrier_init(done.get(), nullptr, count + 1);
  std::vector<std::thread> crew;
  for (unsigned t = 0; t < count; ++t)
    crew.emplace_back([&work, barrier = done.get(), t] {
      work(t);
      pthread_barrier_wait(barrier);
    });
  pthread_barrier_wait(done.get());
#if defined(QMIOE_HELGRIND)
  if (RUNNING_ON_VALGRIND) {
    for (std::thread& thread : crew) thread.detach();
    done.release();
    return;
  }
#endif
  for (std::thread& thread : crew) thread.join();
  pthread_barrier_destroy(done.get());
}

}  // namespace

Report run(double seconds, unsigned threads) {
  Report report;
  qmtest::TempDir temp;
  qmhost::Host host;
  const qmhost::Census before = host.accounting().census();
  const size_t descriptors = qmtest::openDescriptors();
  IoeExtension* ext = qmtest::loadQmioe(host);
  if (ext == nullptr) {
    report.failures.push_back("qmioe could not be loaded: " + host.lastLoadError());
    return report;
  }
  std::unique_ptr<qmhost::Journal> journal = host.newJournal();
  ext->journal = journal->get();
  const qmhost::Census loaded = host.accounting().census();
  const size_t descriptorsLoaded = qmtest::openDescriptors();

  std::vector<std::vector<uint32_t>> sequences(threads + 1);  // the last: the one-thread run's

  // The one-thread run.
  std::vector<std::vector<std::string>> expected;
  const std::string single = temp / "single";
  makeFolder(single);
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const std::string folder = single + "/" + std::to_string(seed);
    makeFolder(folder);
    expected.push_back(Round(ext, folder, seed, sequences.back()).run());
    qmtest::removeTree(folder);
    for (const std::string& line : expected.back())
      if (line.compare(0, 6, "wrong:") == 0) report.failures.push_back("seed " + std::to_string(seed) + ": " + line);
  }

  const std::string sharedFolder = temp / "shared";
  makeFolder(sharedFolder);
  SharedFolder shared(sharedFolder);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::vector<std::string>> failures(threads);
  std::atomic<uint64_t> rounds = 0;
  runCrew(threads, [&](unsigned t) {
      const std::string own = temp / ("thread" + std::to_string(t));
      makeFolder(own);
      std::mt19937 random(1000 + t);
      for (uint32_t i = 0; i == 0 || std::chrono::steady_clock::now() < deadline; ++i) {
        const uint32_t seed = (t * 7 + i) % kSeeds;
        const std::string folder = own + "/" + std::to_string(i);
        makeFolder(folder);
        const std::vector<std::string> trace = Round(ext, folder, seed, sequences[t]).run();
        qmtest::removeTree(folder);
        if (trace != expected[seed] && failures[t].size() < kFailuresEach)
          failures[t].push_back("thread " + std::to_string(t) + ", seed " + std::to_string(seed) + ", " +
                                firstDifference(expected[seed], trace));
        for (int visits = 0; visits < 4; ++visits)
          shared.visit(ext, random, "t" + std::to_string(t) + "." + std::to_string(i) + "." + std::to_string(visits));
        ++rounds;
      }
  });
  report.rounds = rounds;
  report.sharedOpens = shared.opens();
  report.sharedRefused = shared.refused();
  for (const std::vector<std::string>& list : failures)
    report.failures.insert(report.failures.end(), list.begin(), list.end());
  shared.finish(report.failures);

  checkSequences(sequences, report.failures);

  const qmhost::Census after = host.accounting().census();
  if (!after.sameLive(loaded))
    report.failures.push_back("the host holds other objects than before the work: before " +
                              qmhost::describe(loaded) + ", after " + qmhost::describe(after));
  if (qmtest::openDescriptors() != descriptorsLoaded)
    report.failures.push_back("descriptors open: " + std::to_string(qmtest::openDescriptors()) + ", before the work " +
                              std::to_string(descriptorsLoaded));
  for (const qmhost::JournalRecord& record : journal->records())
    report.failures.push_back("a system error was journaled: " + record.insertUtf8());

  ext->journal = nullptr;
  const QMStatus destroyed = ext->destroy(ext);
  if (destroyed != QM_OK) report.failures.push_back("the extension's destroy gave " + statusName(destroyed));
  const qmhost::Census end = host.accounting().census();
  if (!end.sameLive(before))
    report.failures.push_back("left alive after the extension: " + qmhost::describe(end));
  if (end.misuses != 0 || end.doubleDestroys != 0)
    report.failures.push_back("misuses " + std::to_string(end.misuses) + ", double destroys " +
                              std::to_string(end.doubleDestroys));
  if (qmtest::openDescriptors() != descriptors)
    report.failures.push_back("descriptors open after the extension: " + std::to_string(qmtest::openDescriptors()) +
                              ", at the start " + std::to_string(descriptors));
  return report;
}

}  // namespace qmstress
