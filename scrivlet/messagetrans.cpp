// MessageTrans calls on the host: a "token:value" file parsed in place into a token list.
#include "scrivlet/messagetrans.h"

#include <cstdlib>
#include <cstring>

#include "scrivlet/osfile.h"

namespace {

// Loads a "token:value" file and answers lookups without copying its text. The caller sizes a
// buffer with the info call, then the open call fills it and Parse cuts it into strings by writing
// zeros over colons and line ends. Only the list nodes are allocated, and their pointers lead into
// that buffer, so it must outlive the lookups. Closing frees the nodes alone, as does an open
// whose parse fails.
void FreeList(messagetrans_control_block* cb) {
  MessageToken* node = cb->list;
  while (node != nullptr) {
    MessageToken* next = node->next;
    std::free(node);
    node = next;
  }
  cb->list = nullptr;
}

// Parses the zero-terminated text in place, appending tokens in file order. Returns null or
// the error.
os_error* Parse(messagetrans_control_block* cb, char* text) {
  // tail addresses the link to fill next, first the list head and then the last node's next field,
  // so appending needs no special case for an empty list.
  MessageToken** tail = &cb->list;
  int line = 1;
  char* p = text;
  while (*p != 0) {
    if (*p == '#' || *p == ' ' || *p == '\r') {
      // A comment line, or one starting with a carriage return: skipped to its end.
      char* lf = std::strchr(p, '\n');
      if (lf == nullptr) return MakeError(0xAC0, "Messagetrans syntax error at line %d", line);
      p = lf + 1;
      ++line;
      if (*p == '\r') ++p;  // a line feed followed by a carriage return ends one line
      continue;
    }
    if (*p == '\n') {
      ++p;
      ++line;
      if (*p == '\r') ++p;
      continue;
    }
    // A token line: the token runs to the first colon after it, which may be on a later line.
    char* colon = std::strchr(p, ':');
    if (colon == nullptr) return MakeError(0xAC0, "Messagetrans syntax error at line %d", line);
    // Line feeds inside the token are counted so that later error messages still give the right
    // line.
    for (char* q = p; q < colon; ++q)
      if (*q == '\n') ++line;
    // The node is linked only once complete, so after an error the caller can free the partial
    // list.
    auto* node = static_cast<MessageToken*>(std::malloc(sizeof(MessageToken)));
    if (node == nullptr) return MakeError(0xAC1, "No memory for Messagetrans list");
    *colon = 0;
    char* value = colon + 1;
    char* lf = std::strchr(value, '\n');
    char* next = nullptr;
    if (lf != nullptr) {
      if (lf > value && lf[-1] == '\r') lf[-1] = 0;
      *lf = 0;
      next = lf + 1;
      ++line;
      if (*next == '\r') ++next;
    } else {
      // A last line without a line feed leaves next on the terminating zero, which ends the loop.
      next = value + std::strlen(value);
    }
    *node = {nullptr, p, value};
    *tail = node;
    tail = &node->next;
    p = next;
  }
  return nullptr;
}

}  // namespace

os_error* xmessagetrans_file_info(const char* file_name, int* flags, int* size) {
  uint32_t length = 0;
  int type = osfile_read_stamped(file_name, nullptr, nullptr, &length, nullptr, nullptr);
  // The limit keeps length + 1 within int: 0x7FFFFFFE is the longest accepted file and gives
  // 0x7FFFFFFF.
  if (type != osfile_IS_FILE || length >= 0x7FFFFFFF)
    return MakeError(0xAC1, "Unable to find Messagetrans file");
  if (flags != nullptr) *flags = 1;
  if (size != nullptr) *size = static_cast<int>(length) + 1;
  return nullptr;
}

os_error* messagetrans_file_info(const char* file_name, int* flags, int* size) {
  return xmessagetrans_file_info(file_name, flags, size);
}

os_error* xmessagetrans_open_file(messagetrans_control_block* cb, const char* file_name,
                                  char* buffer, int buffer_size) {
  cb->buffer = buffer;
  // Cleared before loading, so closing is harmless even when the load fails. Nodes of an earlier
  // open are not freed here; close the block before reusing it.
  cb->list = nullptr;
  int length = 0;
  if (buffer == nullptr || buffer_size < 1 ||
      xosfile_load_stamped(file_name, buffer, static_cast<uint32_t>(buffer_size - 1), nullptr,
                           nullptr, nullptr, &length) != nullptr)
    return MakeError(0xAC1, "Unable to read Messagetrans file");
  // The load was limited to buffer_size - 1 bytes, which leaves room for this zero that Parse
  // depends on.
  buffer[length] = 0;
  if (os_error* e = Parse(cb, buffer)) {
    FreeList(cb);
    return e;
  }
  return nullptr;
}

os_error* messagetrans_open_file(messagetrans_control_block* cb, const char* file_name,
                                 char* buffer, int buffer_size) {
  return xmessagetrans_open_file(cb, file_name, buffer, buffer_size);
}

os_error* xmessagetrans_lookup(messagetrans_control_block* cb, const char* token, char* buffer,
                               int size, const char*, const char*, const char*, const char*,
                               const char** result, int* length) {
  // A null block counts as an empty list. With duplicate tokens the earliest in the file wins.
  for (const MessageToken* node = cb != nullptr ? cb->list : nullptr; node != nullptr;
       node = node->next) {
    if (std::strcmp(node->token, token) != 0) continue;
    int copied = 0;
    if (buffer != nullptr && size > 0) {
      size_t n = std::strlen(node->value);
      // Value "hello" with size 4 copies "hel" and reports 3, while *result still gives the whole
      // value.
      if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
      std::memcpy(buffer, node->value, n);
      buffer[n] = 0;
      copied = static_cast<int>(n);
    }
    if (result != nullptr) *result = node->value;
    if (length != nullptr) *length = copied;
    return nullptr;
  }
  return MakeError(0xAC2, "Token '%s' not found", token);
}

const char* messagetrans_lookup(messagetrans_control_block* cb, const char* token, char* buffer,
                                int size, const char* arg0, const char* arg1, const char* arg2,
                                const char* arg3, int* length) {
  const char* result = nullptr;
  // On failure *length is left unwritten, so test the returned pointer first.
  if (xmessagetrans_lookup(cb, token, buffer, size, arg0, arg1, arg2, arg3, &result, length))
    return nullptr;
  return result;
}

os_error* xmessagetrans_close_file(messagetrans_control_block* cb) {
  // The list becomes null, so a second close finds nothing to free.
  FreeList(cb);
  return nullptr;
}

os_error* messagetrans_close_file(messagetrans_control_block* cb) {
  return xmessagetrans_close_file(cb);
}
