/*
 * Turns the settings window's control texts into the filter record and moves both to and from
 * dmconfig.ini. LoadSettingsFile fills the control texts and two record fields from the file.
 * CaptureSettings copies the control texts into the record, parsing the size with TextToNumber.
 * SaveSettingsFile writes them back after deriving the two file-only fields from the captured
 * record, so CaptureSettings has to run first. Every read and write finds the file anew through
 * SettingsFilePath, and a write goes through only where MayWriteSettingsAt allows it.
 */
#include "settings/filter_settings.h"

#include "platform/file_system.h"
#include "platform/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvale::settings {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of text that reads as a decimal number: blanks, sign, digits, fraction and
// exponent; hexadecimal, "inf" and "nan" are not numbers here.
std::string LeadingNumber(std::string_view text) {
  // For example, "  -.5e3x" gives "-.5e3": the blanks are skipped, the sign is kept, there are no
  // integer digits but one fraction digit, and then a complete exponent; ".e5" gives an empty
  // string because neither part has a digit.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digitsStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  bool digits = i > digitsStart;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    digits = digits || i > fractionStart;
  }
  if (!digits) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponentStart = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    // An exponent without digits is not taken, so "5e" and "5e+" both give "5".
    if (j > exponentStart) i = j;
  }
  return std::string(text.substr(start, i - start));
}

// The current directory with a trailing "/".
std::string CurrentDirectory() {
  std::string dir(4096, '\0');
  // Doubles the buffer while getcwd reports ERANGE (buffer too small); any other error gives an
  // empty string, so SettingsFilePath then tests the bare relative name.
  while (!getcwd(dir.data(), dir.size())) {
    if (errno != ERANGE) return {};
    dir.resize(dir.size() * 2);
  }
  // Cuts the string at the NUL that getcwd wrote, dropping the unused rest of the buffer.
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string ConfigHome() { return platform::XdgFolder("XDG_CONFIG_HOME", "/.config"); }

}  // namespace

std::int32_t TextToNumber(std::string_view text) {
  const std::string number = LeadingNumber(text);
  if (number.empty()) return 0;
  const double value = std::trunc(std::strtod(number.c_str(), nullptr));
  std::int64_t whole = 0;
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= 9.2233720368547758e18) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (value <= -9.2233720368547758e18) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(value);
  }
  // The casts keep the low 32 bits: "4294967297" gives 1, and "1e30", clamped above to the 64-bit
  // maximum, gives -1; within range, "12.9 KB" gives 12 and "-3.7" gives -3.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

std::string FlagToText(bool flag) { return flag ? "真" : "假"; }
// Only the exact first text reads true; empty or any other text reads false.
bool TextToFlag(std::string_view text) { return text == "真"; }

std::string SettingsFilePath() {
  const std::string inCurrentDirectory = CurrentDirectory() + "dmconfig.ini";
  struct stat st {};
  // lstat counts a link named dmconfig.ini as present even when it points nowhere, so such a link
  // in the current directory still selects that path.
  if (lstat(inCurrentDirectory.c_str(), &st) == 0) return inCurrentDirectory;
  return ConfigHome() + "/corvale/dmconfig.ini";
}

std::string ReadSetting(std::string_view section, std::string_view key) {
  return platform::ReadProfileString(SettingsFilePath(), section, key);
}

bool MayWriteSettingsAt(const std::string& path) {
  // Another user who can change the folder could plant a link there that leads a write into any
  // file of ours (~/.profile); a link of our own in a folder of our own is our choice.
  return platform::IsPrivateFolder(platform::FolderOfPath(path)) && platform::IsOwnOrNoLink(path);
}

void WriteSetting(std::string_view section, std::string_view key, std::string_view value) {
  const std::string path = SettingsFilePath();
  // The folder is made before the check, which inspects that folder; it is made even when the
  // write is then refused.
  platform::MakePrivateFolders(platform::FolderOfPath(path));
  // A failed or refused write is not reported: the settings simply stay as they were on disk.
  if (!MayWriteSettingsAt(path)) return;
  platform::WriteProfileString(path, section, key, value);
}

void LoadSettingsFile(SettingsControls& controls, FilterSettings& settings) {
  controls.suffix = ReadSetting("文件后缀", "文件后缀");
  controls.keywords = ReadSetting("限制名称", "限制名称");
  controls.sizeValue = ReadSetting("限制大小", "限制大小");
  controls.fileType = ReadSetting("选择类型", "选择类型");
  controls.sizeCompare = ReadSetting("限制类型", "限制类型");
  controls.sizeUnit = ReadSetting("限制单位", "限制单位");
  controls.sizeSwitch = ReadSetting("是否", "筛大小");
  controls.nameSwitch = ReadSetting("是否", "筛名称");
  // Only these two record fields come from the file here; the rest of the record stays as it was
  // until CaptureSettings runs.
  settings.nameFilterChoice = TextToNumber(ReadSetting("全局_单选名称项", "全局_单选名称项"));
  settings.sizeFilterOn = TextToFlag(ReadSetting("全局_筛大小 ", "全局_筛大小 "));
}

void SaveSettingsFile(const SettingsControls& controls, FilterSettings& settings) {
  WriteSetting("文件后缀", "文件后缀", controls.suffix);
  WriteSetting("选择类型", "选择类型", controls.fileType);
  WriteSetting("限制类型", "限制类型", controls.sizeCompare);
  WriteSetting("限制大小", "限制大小", controls.sizeValue);
  WriteSetting("限制单位", "限制单位", controls.sizeUnit);
  WriteSetting("限制名称", "限制名称", controls.keywords);
  WriteSetting("是否", "筛大小", controls.sizeSwitch);
  WriteSetting("是否", "筛名称", controls.nameSwitch);
  // The choice is derived from the captured switch text: include gives 1, skip gives 2, and any
  // other text, such as the off text, keeps the previous number.
  if (settings.nameFilterText == kKeywordsInclude) settings.nameFilterChoice = 1;
  if (settings.nameFilterText == kKeywordsSkip) settings.nameFilterChoice = 2;
  // On only when the captured switch text equals the on text exactly.
  settings.sizeFilterOn = settings.sizeFilterText == kFilterOn;
  WriteSetting("全局_单选名称项 ", "全局_单选名称项 ", std::to_string(settings.nameFilterChoice));
  WriteSetting("全局_筛大小 ", "全局_筛大小 ", FlagToText(settings.sizeFilterOn));
}

void CaptureSettings(const SettingsControls& controls, FilterSettings& settings,
                     bool withDuplicates) {
  settings.suffixText = controls.suffix;
  settings.sizeFilterText = controls.sizeSwitch;
  settings.sizeCompareText = controls.sizeCompare;
  // A text without a leading number, such as a placeholder, gives a size of 0.
  settings.sizeValue = TextToNumber(controls.sizeValue);
  settings.sizeUnitText = controls.sizeUnit;
  settings.nameFilterText = controls.nameSwitch;
  settings.keywordText = controls.keywords;
  // fileType, nameFilterChoice and sizeFilterOn are not touched here, and showDuplicates only when
  // withDuplicates is set.
  if (withDuplicates) settings.showDuplicates = controls.showDuplicates;
}

}  // namespace corvale::settings
