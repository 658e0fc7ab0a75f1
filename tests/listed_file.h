// The file-operation tests' view of a file: as the search would list it now.
#pragma once

#include <string>

#include "fileops/transfer.h"
#include "tests/test_support.h"

namespace corvale::test {

// The file at path with its facts as the search lists them now (the path alone when missing).
inline fileops::ListedFile ListedNow(const std::string& path) {
  resultlist::ResultList list;
  return fileops::ListedFileOf(AddListedRow(list, path));
}

}  // namespace corvale::test
