#include "cli/console_output.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "cli/console_escapes.h"
#endif

namespace kpxcheck {

#ifdef _WIN32
namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// How many bytes at the end of `text` begin a UTF-8 sequence that is not
// complete yet: they wait for the rest.
size_t IncompleteTail(const std::string& text) {
  const size_t n = text.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Collects what a stream writes and hands it to the console as UTF-16: at a
// line end, or at a flush (the progress bar redraws a line in place).
class ConsoleBuffer : public std::streambuf {
 public:
  // `escapes`: the console reads escape sequences itself.
  ConsoleBuffer(HANDLE console, bool escapes) : console_(console), escapes_(escapes) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n') Write(pending_.size());
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    const size_t line_end = pending_.rfind('\n');
    if (line_end != std::string::npos) Write(line_end + 1);
    return n;
  }
  int sync() override {
    Write(pending_.size() - IncompleteTail(pending_));
    return 0;
  }

 private:
  // Writes the first `bytes` of what is pending.
  void Write(size_t bytes) {
    if (bytes == 0) return;
    const std::string_view text(pending_.data(), bytes);
    if (escapes_) {
      WriteText(text);
    } else {
      for (const ConsolePiece& piece : SplitEscapes(text)) {
        WriteText(piece.text);
        if (piece.clear_to_end) ClearToLineEnd();
      }
    }
    pending_.erase(0, bytes);
  }

  void WriteText(std::string_view text) {
    if (text.empty()) return;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    for (size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
      if (!WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || written == 0) {
        break;  // the console is gone; what is left has nowhere to go
      }
      at += written;
    }
  }

  // Blanks from the cursor to the end of its line; the cursor stays.
  void ClearToLineEnd() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_, &info)) return;
    const SHORT room = info.dwSize.X - info.dwCursorPosition.X;
    DWORD filled = 0;
    if (room > 0) {
      FillConsoleOutputCharacterW(console_, L' ', static_cast<DWORD>(room), info.dwCursorPosition,
                                  &filled);
      FillConsoleOutputAttribute(console_, info.wAttributes, static_cast<DWORD>(room),
                                 info.dwCursorPosition, &filled);
    }
  }

  HANDLE console_;
  bool escapes_;
  std::string pending_;
};

// `stream` writes to the console `which` when that handle is one.
void ToConsoleIfOne(DWORD which, std::ostream& stream) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  // The progress bar clears its line with an escape sequence. A console
  // that refuses the mode (older Windows, some pseudo-consoles) may say it
  // took it: the mode read back tells.
  bool escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  if (!escapes && SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    DWORD now = 0;
    escapes = GetConsoleMode(handle, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  static ConsoleBuffer* buffers[2] = {};
  ConsoleBuffer*& buffer = buffers[which == STD_OUTPUT_HANDLE ? 0 : 1];
  buffer = new ConsoleBuffer(handle, escapes);  // lives as long as the program
  stream.rdbuf(buffer);
}

}  // namespace
#endif

void UseUtf8Output() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ToConsoleIfOne(STD_OUTPUT_HANDLE, std::cout);
  ToConsoleIfOne(STD_ERROR_HANDLE, std::cerr);
#endif
}

}  // namespace kpxcheck
