// One round of the stress's work in a folder of its own, made from a
// seed: records of the three formats, note, point and truncate, directory
// handles and lists, expansion, unique names, the formatter, a copy and
// tree removals.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qmhost/host.hpp"
#include "qmioe/dir.h"
#include "qmioe/format.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"
#include "stress/file_calls.h"
#include "support/qmtext.h"
#include "support/temp_dir.h"

namespace qmstress {

// Unique names asked for in a round, one after the other, so that threads
// ask at once.
constexpr int kNamesEach = 8;

// The members below a folder, as "relative/path" for a folder and
// "relative/path=hex of contents" for a file, sorted.
inline void walk(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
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
inline std::vector<std::string> walk(const std::string& root) {
  std::vector<std::string> out;
  walk(root, "", out);
  return out;
}

// Random text: ASCII and, in an encoding that holds them, letters of the
// BMP and of the supplementary planes.  Never a line end, CR, form feed or
// U+FEFF.
inline std::u32string randomText(std::mt19937& random, size_t count, bool wide) {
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

inline std::string randomBytes(std::mt19937& random, size_t count) {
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

}  // namespace qmstress
