/*
 * Makes capture records, and assessments with one default entry per start of the capture, so that
 * both lists share indices.
 */
#include "report/console_capture.h"

ConsoleCapture ReadConsoleCapture(const std::string& path) {
  ConsoleCapture c;
  c.path = path;
  c.error = "not read yet";
  return c;
}

ConsoleCapture ReadConsoleText(const std::string&) {
  ConsoleCapture c;
  c.readable = true;
  return c;
}

CaptureAssessment AssessCapture(const ConsoleCapture& capture) {
  CaptureAssessment a;
  a.starts.resize(capture.starts.size());
  return a;
}
