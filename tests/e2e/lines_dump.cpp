// The end-to-end tests' reader of the program's kernel log lines: each
// line of stdin that holds the prefix "nftest: " (after a "<N>" priority
// or anything else) is parsed with ParseKernelLogMessage and printed as its
// fields, one line each:
//   started
//   medium KIND device=D disk=K size=N fs=T manfid=V oemid=V name=V serial=V date=V fwrev=V mtd=V mtd_size=N eraseblock=N
//   pass P-Q life=A|B pre_eol=E ubi=X/Y temp=M     ("-" for a part not there)
//   failure P, save_refused, saved_again
//   unreadable TEXT
// Exit status 1 where a line was unreadable, 0 otherwise.
#include <iostream>
#include <string>

#include "fixed_names.h"
#include "kernel_log_lines.h"

namespace {

std::string Or(const std::string& s) { return s.empty() ? "-" : s; }

void Print(const KernelLogMessage& m, const std::string& text) {
  switch (m.kind) {
    case KernelLogMessage::Kind::Started:
      std::cout << "started\n";
      return;
    case KernelLogMessage::Kind::Medium: {
      const MediumLine& d = m.medium;
      std::cout << "medium " << MediumKindName(d.kind) << " device=" << Or(d.device) << " disk=" << Or(d.disk)
                << " size=" << d.sizeBytes << " fs=" << Or(d.fsType) << " manfid=" << Or(d.manfid)
                << " oemid=" << Or(d.oemid) << " name=" << Or(d.name) << " serial=" << Or(d.serial)
                << " date=" << Or(d.date) << " fwrev=" << Or(d.fwrev) << " mtd=" << Or(d.mtdName)
                << " mtd_size=" << d.mtdSizeBytes << " eraseblock=" << d.eraseblockBytes << "\n";
      return;
    }
    case KernelLogMessage::Kind::PassLine: {
      const PassLine& p = m.passLine;
      const MediumWear& w = p.wear;
      std::cout << "pass " << p.firstPass << "-" << p.lastPass << " life=" << Or(w.lifeTimeA) << "|"
                << Or(w.lifeTimeB) << " pre_eol=" << Or(w.preEol) << " ubi="
                << (w.ubiKnown ? std::to_string(w.maxEraseCount) + "/" + std::to_string(w.badEraseblocks) : "-")
                << " temp=" << (w.temperatureKnown ? std::to_string(w.milliCelsius) : "-") << "\n";
      return;
    }
    case KernelLogMessage::Kind::Failure:
      std::cout << "failure " << m.failure.pass << "\n";
      return;
    case KernelLogMessage::Kind::SaveRefused:
      std::cout << "save_refused\n";
      return;
    case KernelLogMessage::Kind::SavedAgain:
      std::cout << "saved_again\n";
      return;
    case KernelLogMessage::Kind::Unreadable:
      break;
  }
  std::cout << "unreadable " << text << "\n";
}

}  // namespace

int main() {
  const std::string prefix = NFTEST_KERNEL_LOG_PREFIX;
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + prefix.size());
    const KernelLogMessage m = ParseKernelLogMessage(text);
    if (m.kind == KernelLogMessage::Kind::Unreadable) status = 1;
    Print(m, text);
  }
  return status;
}
