/*
 * Forks a child that gives up root, runs the test body there and replays its failures in the
 * parent. The child collects GoogleTest results in memory, encodes the failed ones and writes them
 * to a pipe in one go after the body ends. The parent reads to end of file, reaps the child,
 * decodes the records with Reader and raises each again at its original file and line. How the
 * child ended is checked as well, because a crash leaves no report.
 */
#include "support/unprivileged.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace qmtest {

namespace {

// One failure as it crosses the pipe: type, line, then file and message,
// each a length and its bytes.
struct Failure {
  int type = 0;
  int line = 0;
  std::string file;
  std::string message;
};

void appendWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), sizeof word); }

void appendText(std::string& out, const std::string& text) {
  appendWord(out, static_cast<uint32_t>(text.size()));
  out += text;
}

// A file name of 4 bytes and a message of 1 byte give 4 + 4 + (4 + 4) + (4 + 1) = 21 bytes. Words
// keep the machine's own byte order, as both ends are the same program.
std::string encode(const Failure& failure) {
  std::string out;
  appendWord(out, static_cast<uint32_t>(failure.type));
  appendWord(out, static_cast<uint32_t>(failure.line));
  appendText(out, failure.file);
  appendText(out, failure.message);
  return out;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  // Returns false as soon as the bytes run out; failure may then be partly filled and must not be
  // used.
  bool next(Failure& failure) {
    uint32_t type, line;
    if (!word(type) || !word(line) || !text(failure.file) || !text(failure.message)) return false;
    failure.type = static_cast<int>(type);
    failure.line = static_cast<int>(line);
    return true;
  }
  bool atEnd() const { return offset_ == bytes_.size(); }

 private:
  bool word(uint32_t& value) {
    if (bytes_.size() - offset_ < sizeof value) return false;
    std::memcpy(&value, bytes_.data() + offset_, sizeof value);
    offset_ += sizeof value;
    return true;
  }
  bool text(std::string& value) {
    uint32_t length;
    // offset_ never passes the size, so the subtraction cannot wrap, whereas adding a bad length
    // to offset_ might.
    if (!word(length) || bytes_.size() - offset_ < length) return false;
    value.assign(bytes_, offset_, length);
    offset_ += length;
    return true;
  }
  // Held by reference: the string must outlive the Reader.
  const std::string& bytes_;
  size_t offset_ = 0;
};

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// End of file comes only when every write end is closed, so the parent has to close its own copy
// before calling this.
std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// The uid goes last: once it is no longer root, the process may not change its groups or gid.
std::string dropPrivileges() {
  if (setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
  if (setgid(kUnprivilegedGid) != 0) return std::string("setgid: ") + std::strerror(errno);
  if (setuid(kUnprivilegedUid) != 0) return std::string("setuid: ") + std::strerror(errno);
  return {};
}

[[noreturn]] void runChild(int out, const std::function<void()>& body) {
  const int fatal = static_cast<int>(testing::TestPartResult::kFatalFailure);
  const std::string dropError = dropPrivileges();
  if (!dropError.empty()) {
    // This record makes the report non-empty, so the parent does not add a second failure for exit
    // status 1.
    writeAll(out, encode({fatal, __LINE__, __FILE__, "cannot drop privileges: " + dropError}));
    _exit(1);
  }
  testing::TestPartResultArray results;
  {
    // Both: a reporter of this thread that the parent had installed (as
    // EXPECT_FATAL_FAILURE does) would take this thread's results first.
    testing::ScopedFakeTestPartResultReporter allThreads(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    testing::ScopedFakeTestPartResultReporter thisThread(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    try {
      body();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "exception in the unprivileged child: " << error.what();
    } catch (...) {
      ADD_FAILURE() << "unknown exception in the unprivileged child";
    }
  }
  std::string report;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    report += encode({static_cast<int>(result.type()), result.line_number(),
                      result.file_name() ? result.file_name() : "", result.message()});
  }
  writeAll(out, report);
  // The status is 0 even when assertions failed, as the report alone carries them.
  _exit(0);
}

}  // namespace

void runUnprivileged(const std::function<void()>& body) {
  int pipeFds[2];
  // Close-on-exec keeps a program started by the body from holding the write end open and stalling
  // readAll.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0) << std::strerror(errno);
  // Empties the stdio buffers first, or the child would inherit pending output and could print it
  // again.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    runChild(pipeFds[1], body);
  }
  ::close(pipeFds[1]);
  if (child < 0) {
    ::close(pipeFds[0]);
    FAIL() << "fork: " << std::strerror(errno);
  }
  // Reading comes before waitpid: a report larger than the pipe's capacity would block the child
  // while the parent waited for it to exit.
  const std::string report = readAll(pipeFds[0]);
  ::close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  Reader reader(report);
  Failure failure;
  while (reader.next(failure)) {
    const auto type = static_cast<testing::TestPartResult::Type>(failure.type);
    GTEST_MESSAGE_AT_(failure.file.c_str(), failure.line, ("unprivileged child: " + failure.message).c_str(),
                      type);
  }
  if (!reader.atEnd()) ADD_FAILURE() << "unprivileged child: garbled failure report";
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "unprivileged child killed by signal " << WTERMSIG(status) << " ("
                  << strsignal(WTERMSIG(status)) << ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (reader.atEnd() && report.empty()) ADD_FAILURE() << "unprivileged child exited with " << WEXITSTATUS(status);
  }
}

}  // namespace qmtest
