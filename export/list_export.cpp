/*
 * Adds the .xls suffix to a chosen file name when it lacks one, and writes a ResultList into a
 * workbook through XlsWriter, spreading the rows over as many sheets as the per-sheet row limit
 * needs.
 */
#include "export/list_export.h"

#include "export/xls_writer.h"
#include "platform/ascii.h"

namespace corvale::exporter {

std::string ExportFileName(const std::string& dialogName) {
  // The last four characters, or the whole name when it is shorter: "a.XLS" is kept as it is,
  // while "a" becomes "a.xls".
  const std::string_view tail =
      std::string_view(dialogName).substr(dialogName.size() >= 4 ? dialogName.size() - 4 : 0);
  return platform::EqualIgnoringAsciiCase(tail, ".xls") ? dialogName : dialogName + ".xls";
}

bool WriteListToWorkbook(const std::string& fileName, const resultlist::ResultList& list) {
  constexpr std::size_t kDataRowsPerSheet = kMaxRowsPerSheet - 1;
  XlsWriter writer;
  // Row 0 of every sheet holds the titles, so a sheet takes one data row fewer than the limit; an
  // empty list still gets one sheet with titles only.
  const std::size_t sheets =
      std::max<std::size_t>(1, (list.Size() + kDataRowsPerSheet - 1) / kDataRowsPerSheet);
  for (std::size_t s = 0; s < sheets; ++s) {
    writer.AddSheet("Sheet" + std::to_string(s + 1));
    for (int c = 1; c < resultlist::kColumnCount; ++c) {
      writer.SetCell(0, c, resultlist::kColumnTitles[std::size_t(c)]);
    }
    const std::size_t first = s * kDataRowsPerSheet;
    const std::size_t last = std::min(list.Size(), first + kDataRowsPerSheet);
    for (std::size_t r = first; r < last; ++r) {
      for (int c = 0; c < resultlist::kColumnCount; ++c) {
        writer.SetCell(int(r - first + 1), c, resultlist::CellText(list[r], c));
      }
    }
  }
  return writer.Save(fileName);
}

}  // namespace corvale::exporter
