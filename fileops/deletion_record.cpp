#include "fileops/deletion_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/file_system.h"
#include "platform/utf8.h"

namespace corvale::fileops {
namespace {

constexpr off_t kRotateBytes = off_t(10) << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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
  line.append("\t").append(d.toTrash ? "回收站" : "彻底删除");
  line.append("\t").append(std::to_string(d.byteSize));
  line.append("\t").append(d.digest.empty() ? "-" : d.digest);
  line.append("\t").append(EscapeField(d.path));
  line.append("\t").append(d.kept.empty() ? "-" : EscapeField(d.kept));
  line.append("\n");
  return line;
}

std::string DeletionRecordPath() {
  return platform::XdgFolder("XDG_STATE_HOME", "/.local/state") + "/corvale/deletions.log";
}

void RecordDeletion(const Deletion& deletion) {
  const std::string path = DeletionRecordPath();
  platform::MakePrivateFolders(platform::FolderOfPath(path));
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kRotateBytes) {
    std::rename(path.c_str(), (path + ".1").c_str());
  }
  // Never a FIFO that would block, never through a link.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // One write per line: lines of two copies of the program never interleave.
    platform::WriteAll(fd, RecordLine(deletion, platform::LocalTimeText({time(nullptr), 0})));
  }
  close(fd);
}

}  // namespace corvale::fileops
