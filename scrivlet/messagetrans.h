// Host versions of the MessageTrans calls: files of "token:value" lines.
#pragma once

#include <cstdint>

#include "scrivlet/os.h"

// One token of a loaded file; both texts point into the caller's buffer.
struct MessageToken {
  MessageToken* next;
  const char* token;
  const char* value;
};

// A loaded file: the caller's buffer and the token list in file order.
struct messagetrans_control_block {
  char* buffer;
  MessageToken* list;
};

// Flags (1) and the buffer size a file needs (its length + 1). Error 0xAC1 "Unable to find
// Messagetrans file".
os_error* xmessagetrans_file_info(const char* file_name, int* flags, int* size);
os_error* messagetrans_file_info(const char* file_name, int* flags, int* size);

// Loads the file into `buffer` (`buffer_size` bytes, at least the length + 1) and parses it.
// Errors: 0xAC0 "Messagetrans syntax error at line %d", 0xAC1 "Unable to read Messagetrans
// file", 0xAC1 "No memory for Messagetrans list".
os_error* xmessagetrans_open_file(messagetrans_control_block* cb, const char* file_name,
                                  char* buffer, int buffer_size);
os_error* messagetrans_open_file(messagetrans_control_block* cb, const char* file_name,
                                 char* buffer, int buffer_size);

// Finds the first token equal to `token`. With a buffer, copies at most size - 1 characters
// of the value and sets *length to the number copied; without, *length is 0. The parameters
// are not substituted. Error 0xAC2 "Token '%s' not found".
os_error* xmessagetrans_lookup(messagetrans_control_block* cb, const char* token, char* buffer,
                               int size, const char* arg0, const char* arg1, const char* arg2,
                               const char* arg3, const char** result, int* length);
// The value, or null on error.
const char* messagetrans_lookup(messagetrans_control_block* cb, const char* token, char* buffer,
                                int size, const char* arg0, const char* arg1, const char* arg2,
                                const char* arg3, int* length);

// Frees the token list (the buffer stays the caller's).
os_error* xmessagetrans_close_file(messagetrans_control_block* cb);
os_error* messagetrans_close_file(messagetrans_control_block* cb);
