#pragma once
// One private scheduler with its raw printers for a whole test program: the
// queues a test file needs are set up once, before its first test, and go
// away after its last.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/cupsd.hpp"

namespace pelvarok::testing {

// A raw queue that sends its jobs to one of the layout's printers.
struct RawQueue {
  std::string name;         // the queue's name in CUPS
  std::string printer;      // which of CupsLayout::printers receives its jobs
  std::string description;  // what lpadmin -D sets
};

struct CupsLayout {
  std::vector<std::string> printers;   // raw printers on 127.0.0.1, named for the test
  std::vector<RawQueue> queues;        // added in this order
  std::vector<std::string> tool_lines; // then run, e.g. "lpadmin -d office" or "cupsdisable pos58"
};

class CupsEnvironment : public ::testing::Environment {
 public:
  explicit CupsEnvironment(CupsLayout layout) : layout_(std::move(layout)) {}

  void SetUp() override;
  void TearDown() override;

  // False when the set-up failed; a test asserts it first.
  [[nodiscard]] bool ready() const { return ready_; }
  PrivateCupsd& cupsd() { return *cupsd_; }
  RawPrinter& printer(const std::string& name) { return *printers_.at(name); }

 private:
  CupsLayout layout_;
  std::unique_ptr<PrivateCupsd> cupsd_;
  std::map<std::string, std::unique_ptr<RawPrinter>> printers_;
  bool ready_ = false;
};

// Registers the scheduler with GoogleTest (which owns it) and answers it.
CupsEnvironment& add_cups_environment(CupsLayout layout);

}  // namespace pelvarok::testing
