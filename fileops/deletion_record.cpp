/*
 * Keeps an append-only record of deleted files, one tab-separated line per deletion: time,
 * command, way, size, digest, path and kept path. The two paths are escaped so that no field can
 * break a line. DeletionRecorder keeps the record's descriptor open between calls and moves the
 * file aside once it grows too large; RecordDeletion uses a fresh recorder for each call.
 */
#include "fileops/deletion_record.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstdio>
#include <ctime>

#include "platform/file_system.h"
#include "platform/utf8.h"

namespace corvale::fileops {
namespace {

// Once the record reaches 10 MiB it is renamed with ".1" appended, replacing any earlier ".1", and
// a new record is begun.
constexpr off_t kRotateBytes = off_t(10) << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A valid multi-byte UTF-8 sequence is copied whole. Backslash, tab and newline become
// two-character escapes. Any other control byte, DEL or invalid byte becomes \x and two lowercase
// hex digits, so 0xff gives \xff.
std::string EscapeField(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string field;
  for (std::size_t i = 0; i < bytes.size();) {
    const platform::CodePoint c = platform::DecodeUtf8At(bytes, i);
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (c.valid && c.length > 1) {
      field.append(bytes.substr(i, c.length));
    } else if (byte == '\\') {
      field += "\\\\";
    } else if (byte == '\t') {
      field += "\\t";
    } else if (byte == '\n') {
      field += "\\n";
    } else if (!c.valid || byte < 0x20 || byte == 0x7f) {
      field += "\\x";
      field += kHex[byte >> 4];
      field += kHex[byte & 15];
    } else {
      field += char(byte);
    }
    i += c.length;  // an invalid byte is one
  }
  return field;
}

// Undoes EscapeField. A trailing backslash, an unknown escape, or \x without two hex digits makes
// the whole field nullopt.
std::optional<std::string> UnescapeField(std::string_view field) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      bytes += field[i];
      continue;
    }
    if (++i >= field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        bytes += '\\';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'x': {
        const int high = i + 1 < field.size() ? HexValue(field[i + 1]) : -1;
        const int low = i + 2 < field.size() ? HexValue(field[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

std::string RecordLine(const Deletion& d, const std::string& time) {
  std::string line = time;
  line.append("\t").append(d.command);
  line.append("\t").append(d.way);
  line.append("\t").append(std::to_string(d.byteSize));
  // An empty digest or an empty kept path is written as "-", so that no field is empty.
  line.append("\t").append(d.digest.empty() ? "-" : d.digest);
  line.append("\t").append(EscapeField(d.path));
  line.append("\t").append(d.kept.empty() ? "-" : EscapeField(d.kept));
  line.append("\n");
  return line;
}

std::string DeletionRecordPath() {
  return platform::XdgFolder("XDG_STATE_HOME", "/.local/state") + "/corvale/deletions.log";
}

namespace {

// Never a FIFO that would block, never through a link. The folders are made only when missing:
// a deletion of thousands of duplicates records a line each.
int OpenRecord(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT) {
    platform::MakePrivateFolders(platform::FolderOfPath(path));
    fd = open(path.c_str(), kFlags, 0600);
  }
  return fd;
}

}  // namespace

void RecordDeletion(const Deletion& deletion) { DeletionRecorder().Record(deletion); }

DeletionRecorder::~DeletionRecorder() {
  if (fd_ >= 0) close(fd_);
}

void DeletionRecorder::Record(const Deletion& deletion) {
  const std::string path = DeletionRecordPath();
  // The record is opened on first use and then kept open; if the open fails, the next Record tries
  // again.
  if (fd_ < 0) fd_ = OpenRecord(path);
  if (fd_ < 0) return;
  struct stat st {};
  // Only a regular file is rotated or written to. The size is checked before each write, so the
  // record can pass the limit by one line.
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kRotateBytes) {
    close(fd_);
    std::rename(path.c_str(), (path + ".1").c_str());
    fd_ = OpenRecord(path);
    if (fd_ < 0 || fstat(fd_, &st) != 0) return;
  }
  if (S_ISREG(st.st_mode)) {
    // One write per line: lines of two copies of the program never interleave.
    platform::WriteAll(fd_, RecordLine(deletion, platform::LocalTimeText({time(nullptr), 0})));
  }
}

}  // namespace corvale::fileops
