// Records through the extension against what a program would otherwise
// use: variable records read against getline and bare memchr scans,
// written against fputs + fputc; binary records read against fread_unlocked; stream
// records converted from UTF-8 into QMChar against iconv alone.  The files
// are generated once per run, read from the page cache.  Sizes may be set
// with QMBENCH_RECORDS_MIB (the read file; the others are a quarter of it).
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "record_files.h"
#include "qmhost/host.hpp"

namespace {

// Times the extension's record reads and writes against stdio, memchr and iconv doing comparable
// work. The case loads the extension, fills a temporary folder with a large file of lines, and
// hands pairs of lambdas to runner.compare; the binary reads reuse that file, while the stream
// reads use a smaller UTF-8 one. The lambdas reach the extension through Files, which counts
// failed opens, and the reading ones leave a total in the volatile sink so that the compiler
// cannot drop their work. Input files must be written before the lambdas that read them run.
size_t sizeInBytes() {
  const char* mib = std::getenv("QMBENCH_RECORDS_MIB");
  // An unset variable, text that atol reads as 0, and a zero or negative number all give 256; the
  // shift turns MiB into bytes, so 256 becomes 268,435,456.
  long value = mib != nullptr ? std::atol(mib) : 256;
  return static_cast<size_t>(value > 0 ? value : 256) << 20;
}

volatile uint64_t sink;

}  // namespace

QMBENCH_CASE(records) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  qmbench::TempFolder folder("records");
  if (folder.path.empty()) {
    runner.note("no temporary folder");
    return;
  }
  qmbench::Files files(ext);
  const size_t big = sizeInBytes();
  const std::vector<std::string> lines = qmbench::makeLines(4096, 9);
  std::string chunk;
  for (const std::string& line : lines) chunk += line + "\n";
  const std::string linesName = folder.path + "/lines";
  if (!qmbench::writeRepeated(linesName, chunk, big)) {
    runner.note("could not write the input file");
    return;
  }
  const size_t lineCount = big / chunk.size() * lines.size() + lines.size();
  runner.note("variable records: " + std::to_string(big >> 20) + " MiB of about " + std::to_string(lineCount) +
              " lines of 40-80 bytes, page-cached");

  // ---- Variable records read ----
  auto oursRead = [&] {
    IoeFile* file = files.open(linesName, IOE_ACCESS_INPUT, IOE_RECFM_VARIABLE, 256, QM_ENC_UTF8, QM_ENC_UTF8);
    if (file == nullptr) return;
    sink = qmbench::readThrough(file, 0);
    file->close(file);
  };
  auto getlineOf = [](const std::string& name) {
    FILE* in = std::fopen(name.c_str(), "r");
    if (in == nullptr) return;
    char* line = nullptr;
    size_t capacity = 0;
    uint64_t total = 0;
    for (ssize_t n; (n = ::getline(&line, &capacity, in)) > 0;) total += static_cast<uint64_t>(n - 1);
    std::free(line);
    std::fclose(in);
    sink = total;
  };
  auto getlineRead = [&] { getlineOf(linesName); };
  auto memchrScanOf = [&](size_t blockSize) {
    return [&, blockSize] { sink = qmbench::memchrLines(linesName, blockSize); };
  };
  runner.note("variable read: ours reads the UTF-8 file as UTF-8 (no conversion) in 8192-byte reads and delivers "
              "each line as a pointer into its buffer; getline reads through a FILE* (glibc's buffer) and copies "
              "each line out; the scans read blocks of 8192 (the library's block) or 65536 bytes and find each line end "
              "with memchr");
  runner.compare("variable read vs getline (per file)", 1, oursRead, getlineRead);
  runner.compare("variable read vs bare memchr scan, read(8192) + memchr (per file)", 1, oursRead,
                 memchrScanOf(8192));
  runner.compare("variable read vs 64 KiB memchr scan, read(65536) + memchr (per file)", 1, oursRead,
                 memchrScanOf(65536));

  // ---- Variable records read directly with a large record length ----
  // The cost of a direct read follows the line, not the record length.
  const size_t directBytes = big / 256;
  const std::string directName = folder.path + "/direct";
  qmbench::writeRepeated(directName, chunk, directBytes);
  constexpr uint32_t kLargeRecord = 256 * 1024;
  auto oursDirect = [&] {
    IoeFile* file =
        files.open(directName, IOE_ACCESS_INPUT, IOE_RECFM_VARIABLE, kLargeRecord, QM_ENC_UTF8, QM_ENC_UTF8, 0);
    if (file == nullptr) return;
    sink = qmbench::readThrough(file, 0);
    file->close(file);
  };
  auto getlineDirect = [&] { getlineOf(directName); };
  runner.note("direct variable read: about " + std::to_string(directBytes >> 10) +
              " KiB of the same lines, unbuffered, record length 256 KiB: ours reads each line in blocks of at "
              "most 8192 bytes up to its line end and steps back over the rest; getline as above");
  runner.compare("direct variable read, record length 256 KiB, vs getline (per file)", 1, oursDirect,
                 getlineDirect);

  // ---- Variable records written ----
  const size_t writeLines = lineCount / 4;
  std::vector<std::string> terminated(lines.begin(), lines.end());
  const std::string oursName = folder.path + "/ours";
  const std::string peerName = folder.path + "/peer";
  auto oursWrite = [&] {
    IoeFile* file = files.open(oursName, IOE_ACCESS_OUTPUT, IOE_RECFM_VARIABLE, 256, QM_ENC_UTF8, QM_ENC_UTF8);
    if (file == nullptr) return;
    for (size_t i = 0; i < writeLines; ++i) {
      const std::string& line = lines[i % lines.size()];
      file->write(file, line.data(), static_cast<uint32_t>(line.size()), 0, nullptr);
    }
    file->close(file);  // flushes with fsync
  };
  auto fputsWrite = [&] {
    FILE* out = std::fopen(peerName.c_str(), "w");
    if (out == nullptr) return;
    std::fputs("\xEF\xBB\xBF", out);  // the mark ours writes
    for (size_t i = 0; i < writeLines; ++i) {
      std::fputs(terminated[i % terminated.size()].c_str(), out);
      std::fputc('\n', out);
    }
    std::fflush(out);
    ::fsync(fileno(out));
    std::fclose(out);
  };
  runner.note("variable write: " + std::to_string(writeLines) +
              " lines; both write the same bytes (UTF-8 mark, lines, LF), no conversion: ours in 8192-byte "
              "write-outs, closed with a flush that ends in fsync; fputs + fputc('\\n') into a FILE* (glibc's "
              "buffer), then fflush, fsync and fclose");
  runner.compare("variable write vs fputs + fputc (per file)", 1, oursWrite, fputsWrite);

  // ---- Binary records read ----
  const size_t binaryBytes = big / 4;
  for (uint32_t ask : {4u, 512u}) {
    auto oursBinary = [&] {
      IoeFile* file = files.open(linesName, IOE_ACCESS_INPUT, IOE_RECFM_BINARY, 512);
      if (file == nullptr) return;
      uint64_t total = 0;
      while (total < binaryBytes) {
        void* data = nullptr;
        uint32_t length = ask;
        if (file->read(file, &data, &length, 0, nullptr) != QM_OK) break;
        total += length;
      }
      sink = total;
      file->close(file);
    };
    auto freadBinary = [&] {
      FILE* in = std::fopen(linesName.c_str(), "rb");
      if (in == nullptr) return;
      char buffer[512];
      uint64_t total = 0;
      while (total < binaryBytes) {
        size_t n = fread_unlocked(buffer, 1, ask, in);
        if (n == 0) break;
        total += n;
      }
      sink = total + static_cast<unsigned char>(buffer[0]);
      std::fclose(in);
    };
    runner.compare("binary read of " + std::to_string(ask) + " bytes vs fread_unlocked (per " +
                       std::to_string(binaryBytes >> 20) + " MiB)",
                   1, oursBinary, freadBinary);
  }

  // ---- Stream records converted ----
  const size_t textBytes = big / 16;
  std::string text;
  const char* pieces[] = {"plain ascii text ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC 42 ", "\xF0\x9F\x98\x80 ", "\n"};
  for (size_t i = 0; text.size() < (1u << 16); ++i) text += pieces[(i * 7) % 5];
  const std::string utf8Name = folder.path + "/utf8";
  qmbench::writeRepeated(utf8Name, text, textBytes);
  std::string whole;
  {
    FILE* in = std::fopen(utf8Name.c_str(), "rb");
    whole.resize(textBytes + text.size());
    whole.resize(in != nullptr ? std::fread(whole.data(), 1, whole.size(), in) : 0);
    if (in != nullptr) std::fclose(in);
  }
  constexpr uint32_t kAsk = 4096;
  auto oursStream = [&] {
    IoeFile* file = files.open(utf8Name, IOE_ACCESS_INPUT, IOE_RECFM_STREAM, kAsk, QM_ENC_UTF8, QM_ENC_QMCHAR);
    if (file == nullptr) return;
    sink = qmbench::readThrough(file, kAsk);
    file->close(file);
  };
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  auto iconvAlone = [&] {
    static char target[4 * kAsk + 16];
    uint64_t total = 0;
    char* in = whole.data();
    size_t left = whole.size();
    while (left > 0) {
      size_t step = left < kAsk ? left : kAsk;
      size_t stepLeft = step;
      char* out = target;
      size_t outLeft = sizeof target;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &in, &stepLeft, &out, &outLeft) == static_cast<size_t>(-1) && errno != EINVAL) break;
      // A character cut at the step stays for the next one.
      left -= step - stepLeft;
      total += sizeof target - outLeft;
      if (stepLeft == step) break;
    }
    sink = total;
  };
  runner.note("stream read: " + std::to_string(whole.size() >> 20) + " MiB of UTF-8 (1- to 4-byte characters) into "
              "QMChar, requests of 4096 bytes; the peer converts the same bytes in memory");
  runner.compare("stream read UTF-8 to QMChar vs iconv alone", 1, oursStream, iconvAlone);
  iconv_close(cd);
  if (files.failures != 0) runner.note(std::to_string(files.failures) + " opens failed");
}
