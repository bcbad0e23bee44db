// An image in memory with its memuse area and an output stream captured in memory, for the
// line writers; the output format is chosen per test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrivlet/data.h"

struct ListingFixture {
  ListingFixture(uint32_t base, const std::vector<uint32_t>& words) {
    InitInfo();
    info.base = base;
    info.size = static_cast<uint32_t>(words.size() * 4);
    info.limit = base + info.size;
    info.code = static_cast<uint8_t*>(std::calloc(info.size, 1));
    if (!words.empty()) std::memcpy(info.code, words.data(), info.size);
    info.words = reinterpret_cast<uint32_t*>(info.code);
    info.memuse = static_cast<MemUse*>(std::calloc(words.size(), sizeof(MemUse)));
    info.out = open_memstream(&buffer_, &length_);
    UseFormat(format_Text);
  }
  ~ListingFixture() {
    std::fclose(info.out);
    std::free(buffer_);
    std::free(info.code);
    std::free(info.memuse);
    InitInfo();
    UseFormat(format_Text);
  }
  static void UseFormat(uint32_t format) {
    info.format = format;
    const bool markup = format != format_Text;
    tags = format == format_XML ? xmltags : format == format_HTML ? htmltags : texttags;
    chars = format == format_XML ? xmlchars : format == format_HTML ? htmlchars : textchars;
    tag_start = markup ? "<" : "";
    tag_end = markup ? ">" : "";
    nontag_ignore = "";
    entity_start = markup ? "&" : "";
    entity_end = markup ? ";" : "";
  }
  MemUse& Use(uint32_t address) { return info.memuse[(address - info.base) / 4]; }
  // Everything written so far, and clears it.
  std::string Take() {
    std::fflush(info.out);
    std::string text(buffer_, length_);
    std::fseek(info.out, 0, SEEK_SET);
    length_ = 0;
    return text;
  }

 private:
  char* buffer_ = nullptr;
  size_t length_ = 0;
};
