// A private temporary folder for a test (TempFolder), removed with everything in it; Write
// returns the path of the file it wrote, and Read reads any file by its path.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tools/support/TempFolder.h"

struct TempDir : TempFolder {
  TempDir() : TempFolder("scrivtest") {}
  std::string Write(const std::string& name, const std::string& bytes) const {
    TempFolder::Write(name, bytes);
    return File(name);
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};
