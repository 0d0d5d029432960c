// What the access lets a file do: a read or a write that the access does not
// allow is refused before it touches the record buffer or the file, for
// every format and buffering, whatever descriptor the lock mode gave.
#include "records/records_fixture.h"

namespace {

using qmtest::OpenOptions;
using qmtest::Piece;

class AccessMatrixTest : public qmtest::RecordsTest {};

// Each cell: a file holding "one\ntwo\n" is opened, written "XY", read for
// up to 4 bytes, written "Z" and flushed, then closed; the statuses, the
// piece read and the file's bytes afterwards are those of the access alone.
TEST_F(AccessMatrixTest, MethodsTheAccessDoesNotAllowAreRefused) {
  const std::string before = "one\ntwo\n";
  struct Kind {
    const char* what;
    uint32_t format, buffered, options;
  } kinds[] = {
      {"variable", IOE_RECFM_VARIABLE, 0, 0},
      {"variable, buffered", IOE_RECFM_VARIABLE, 1, 0},
      {"binary", IOE_RECFM_BINARY, 0, 0},
      {"binary, buffered", IOE_RECFM_BINARY, 1, 0},
      {"binary, direct", IOE_RECFM_BINARY, 0, IOE_OPEN_DIRECT},
      {"binary, buffered and direct", IOE_RECFM_BINARY, 1, IOE_OPEN_DIRECT},
      {"stream", IOE_RECFM_STREAM, 0, 0},
      {"stream, buffered", IOE_RECFM_STREAM, 1, 0},
      {"stream, direct", IOE_RECFM_STREAM, 0, IOE_OPEN_DIRECT},
      {"stream, buffered and direct", IOE_RECFM_STREAM, 1, IOE_OPEN_DIRECT},
  };
  const Piece refused{"", IOE_E_NOTSUPPORTED};
  for (uint32_t access : {IOE_ACCESS_APPEND, IOE_ACCESS_INPUT, IOE_ACCESS_OUTPUT, IOE_ACCESS_UPDATE}) {
    for (uint32_t lockMode = IOE_LOCK_DEFAULT; lockMode <= IOE_LOCK_WAIT; ++lockMode) {
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(testing::Message() << kind.what << ", access " << access << ", lock mode " << lockMode);
        const bool text = kind.format == IOE_RECFM_VARIABLE;
        auto record = [&](const std::string& data) { return text ? data + "\n" : data; };
        QMStatus wrote = QM_OK;
        Piece read;
        std::string after;
        switch (access) {
          case IOE_ACCESS_APPEND:
            read = refused;
            after = before + record("XY") + record("Z");
            break;
          case IOE_ACCESS_INPUT:
            wrote = IOE_E_READONLY;
            read = {text ? "one" : "one\n", QM_OK};
            after = before;
            break;
          case IOE_ACCESS_OUTPUT:
            read = refused;
            after = record("XY") + record("Z");
            break;
          default:
            // Written over the start, read from behind it, written behind that.
            read = {text ? "" : "e\ntw", QM_OK};
            after = text ? "XY\n\nZ\no\n" : "XYe\ntwZ\n";
            break;
        }
        qmtest::writeFile(path("f"), before);
        IoeFile* file = openOk(path("f"), {.access = access, .recordFormat = kind.format, .buffered = kind.buffered,
                                           .recordLength = 16, .lockMode = lockMode, .fileEncoding = QM_ENC_OS,
                                           .dataEncoding = QM_ENC_OS, .optionFlags = IOE_OPEN_OSPATH | kind.options});
        ASSERT_NE(file, nullptr);
        char area[16] = {};
        EXPECT_EQ(file->write(file, "XY", 2, 0, nullptr), wrote);
        EXPECT_EQ(readOnce(file, 4, (kind.options & IOE_OPEN_DIRECT) != 0 ? area : nullptr), read);
        EXPECT_EQ(file->write(file, "Z", 1, 0, nullptr), wrote);
        EXPECT_EQ(file->flush(file), QM_OK) << "a file holds no output its access does not allow";
        closeAndCheck(file);
        EXPECT_EQ(qmtest::readFile(path("f")), after);
      }
    }
  }
}

}  // namespace
