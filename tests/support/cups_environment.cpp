/*
 * Brings up the scheduler, then the raw printers, then the queues that need their addresses, and
 * last the tool lines, which may name those queues. Tear-down drops the printers before the
 * scheduler.
 */
#include "support/cups_environment.hpp"

namespace pelvarok::testing {

void CupsEnvironment::SetUp() {
  cupsd_ = std::make_unique<PrivateCupsd>();
  ASSERT_TRUE(cupsd_->ok()) << cupsd_->error();
  for (const auto& name : layout_.printers) printers_[name] = std::make_unique<RawPrinter>();
  std::string out;
  for (const auto& queue : layout_.queues) {
    ASSERT_TRUE(cupsd_->add_raw_queue(queue.name, printer(queue.printer).device_uri(), queue.description, &out))
        << queue.name << ": " << out;
  }
  for (const auto& line : layout_.tool_lines) ASSERT_EQ(cupsd_->run_tool(line, &out), 0) << line << ": " << out;
  // A failed ASSERT above returns from SetUp at once, so ready_ turns true only after every step
  // worked.
  ready_ = true;
}

void CupsEnvironment::TearDown() {
  ready_ = false;
  printers_.clear();
  cupsd_.reset();
}

CupsEnvironment& add_cups_environment(CupsLayout layout) {
  auto* environment = new CupsEnvironment(std::move(layout));
  ::testing::AddGlobalTestEnvironment(environment);
  return *environment;
}

}  // namespace pelvarok::testing
