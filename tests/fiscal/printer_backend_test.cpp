/*
 * Checks how the state and reasons texts that CUPS reports for a queue become a PrinterState. Each
 * table row is one call without a scheduler, and a null pointer stands for an option that is
 * absent.
 */
#include "fiscal/printer_backend.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

struct StateCase {
  const char* name;
  const char* state;
  const char* reasons;
  PrinterState expected;
};

class PrinterStateFromOptions : public ::testing::TestWithParam<StateCase> {};

TEST_P(PrinterStateFromOptions, MapsAsCupsReports) {
  EXPECT_EQ(printer_state_from_options(GetParam().state, GetParam().reasons), GetParam().expected);
}

// An offline-report reason overrides the number, even in the middle of a comma-separated list.
// Otherwise the whole text must be a known plain number: "+3" is unknown although strtol would
// accept it, and a number too large for an integer must not wrap into a valid state.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterStateFromOptions,
    ::testing::Values(StateCase{"idle", "3", "none", PrinterState::kIdle},
                      StateCase{"printing", "4", nullptr, PrinterState::kPrinting},
                      StateCase{"paused", "5", "paused", PrinterState::kPaused},
                      StateCase{"offline_report_wins", "3", "offline-report", PrinterState::kUnknown},
                      StateCase{"offline_report_inside", "4", "media-low-report,offline-report,toner-low", PrinterState::kUnknown},
                      StateCase{"other_number", "6", nullptr, PrinterState::kUnknown},
                      StateCase{"not_a_number", "idle", nullptr, PrinterState::kUnknown},
                      StateCase{"signed", "+3", nullptr, PrinterState::kUnknown},
                      StateCase{"huge_number", "99999999999999999999999", nullptr, PrinterState::kUnknown},
                      StateCase{"empty", "", nullptr, PrinterState::kUnknown},
                      StateCase{"absent", nullptr, nullptr, PrinterState::kUnknown}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
