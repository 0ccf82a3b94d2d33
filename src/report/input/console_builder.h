// The reading of a capture's lines, one at a time, into its starts (their
// pass and failure lines, the other lines of the program), its boots, and
// the lines that repeat one read: the work of ReadConsoleCapture and
// ReadConsoleText (console_capture.h), which split the bytes into lines.
#pragma once

#include <memory>
#include <string_view>

#include "console_capture.h"

class CaptureLines {
 public:
  explicit CaptureLines(ConsoleCapture* capture);
  ~CaptureLines();
  CaptureLines(const CaptureLines&) = delete;
  CaptureLines& operator=(const CaptureLines&) = delete;

  // One line of the file, at most kConsoleLineCap bytes of it; `cut` where
  // the rest was dropped.
  void FileLine(std::string_view line, bool cut);

  // The end of the capture: the boots compared, the starts in *capture.
  void Finish();

 private:
  class Builder;
  std::unique_ptr<Builder> builder_;
};
