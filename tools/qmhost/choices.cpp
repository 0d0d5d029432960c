// The shared named values (choices.h).  Plain numbers are accepted as well,
// so that what the library refuses can be tried from the command line.
#include "choices.h"

#include "qmioe/file.h"

namespace qmhost_tool {

const ChoiceList kAccesses{"ACCESS",
                           {{"append", IOE_ACCESS_APPEND, "write at the end; the file is made if missing"},
                            {"input", IOE_ACCESS_INPUT, "read only"},
                            {"output", IOE_ACCESS_OUTPUT, "write from the start; the file is made or emptied"},
                            {"update", IOE_ACCESS_UPDATE, "read and write; the file is made if missing"}},
                           true};

// The optional last field of a row gives further spellings, separated by commas where there are
// several; the tests type bin for binary.
const ChoiceList kRecordFormats{
    "FORMAT",
    {{"variable", IOE_RECFM_VARIABLE, "text lines, each record one line", "var"},
     {"binary", IOE_RECFM_BINARY, "bytes moved unchanged; a record is what one call moves", "bin"},
     {"variable3", IOE_RECFM_VARIABLE3, "text lines, as variable"},
     {"stream", IOE_RECFM_STREAM, "a stream of characters without records"}},
    true};

// What default and wait lock depends on the access, so read them together with --access: for
// input, default takes the same kind of lock as shared.
const ChoiceList kLockModes{
    "LOCK",
    {{"default", IOE_LOCK_DEFAULT, "shared for input, exclusive otherwise"},
     {"none", IOE_LOCK_NONE, "no lock"},
     {"shared", IOE_LOCK_SHARED, "a shared lock, which other readers may hold too"},
     {"exclusive", IOE_LOCK_EXCLUSIVE, "an exclusive lock, which nobody else may hold"},
     {"wait", IOE_LOCK_WAIT, "the default lock, waiting until it can be had"}},
    true};

// Encoding 62 is the operating system's, ISO-8859-1 in the reference host.
const ChoiceList kEncodings{
    "ENCODING",
    {{"default", 0, "the system's default for the record format"},
     {"utf-8", QM_ENC_UTF8, "UTF-8", "utf8"},
     {"iso-8859-15", 21, "Latin-9 (Western European with the euro sign)", "latin9, latin-9"},
     {"windows-1252", 22, "Windows Western European", "cp1252"},
     {"ibm-1047", 23, "EBCDIC Latin-1", "ibm1047, cp1047"},
     {"ascii", 3, "US-ASCII: the 128 characters of 7 bits", "us-ascii"},
     {"utf-16be", QM_ENC_UTF16BE, "UTF-16, big-endian", "utf16be"},
     {"utf-16le", QM_ENC_UTF16LE, "UTF-16, little-endian", "utf16le"},
     {"utf-32be", QM_ENC_UTF32BE, "UTF-32, big-endian", "utf32be"},
     {"utf-32le", QM_ENC_QMCHAR, "UTF-32, little-endian (the library's own characters)", "utf32le, qmchar"},
     {"os", QM_ENC_OS, "the operating system's (ISO-8859-1)", "iso-8859-1, latin1, latin-1"}},
    true};

// Defined after kEncodings in this file, so made from it at start-up.
const ChoiceList kTextEncodings = [] {
  ChoiceList list = kEncodings;
  list.choices[0] = {"default", 0, "the locale's character set; in the C locale the library's default"};
  list.choices.push_back({"utf-16", kUtf16Marked,
                          "UTF-16 read in its mark's order (big-endian without one), written LE with a mark", "utf16"});
  list.choices.push_back({"utf-32", kUtf32Marked,
                          "UTF-32 read in its mark's order (big-endian without one), written LE with a mark", "utf32"});
  return list;
}();

}  // namespace qmhost_tool
